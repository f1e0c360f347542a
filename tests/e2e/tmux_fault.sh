#!/usr/bin/env bash
# A real write fault: a file-size limit of 1000 bytes with SIGXFSZ ignored. The
# record's banner cannot be written whole: exit code 101, the run-time error
# message on standard output only, the file cut at the limit, the terminal
# restored and the form still in view.
source "$(dirname "$0")/lib.sh"
tmux_test "$@"
RECORD_CHECK=$3
LIMIT=1000

# Up to the abbreviation: the record is created, and its banner cannot be written.
type_to_the_fault() {
    to_menu
    open_vga_form
    type_text "Nomad"
    keys Enter
    wait_cursor ${FIELDS[1]}  # the abbreviation
    type_text "XY"
    keys Enter
    status=$(wait_status)
    [ "$status" = "exit 101" ] || fail "ended with '$status', not exit 101"
}

start_pane 80 30 --stdout "$TMP/stdout" --ignore-xfsz -- \
    env TERM=xterm-256color COLORTERM=truecolor prlimit --fsize=$LIMIT -- "$PROG"
type_to_the_fault
check_stty_restored
check_pane_modes

out=$(od -An -c "$TMP/stdout" | tr -s ' ')
grep -qxE 'Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\.'$'\r' "$TMP/stdout" ||
    fail "standard output holds: $out"
[ "$(wc -l <"$TMP/stdout")" = 1 ] && [ "$(tail -c 2 "$TMP/stdout" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
    fail "standard output is not one line ending in CR LF: $out"
! screen_has "Runtime error" || fail "the message went to the screen"

"$RECORD_CHECK" cut "$WORK/XY-Vga.app" $LIMIT || fail "the record is not its banner cut at $LIMIT bytes"

# The form stays; the fields after the abbreviation were never read.
line=$(row 8)
[ "${line:4:7}" = "Handle:" ] && [ "${line:12:5}" = "Nomad" ] || fail "row 8 reads '$line'"
line=$(row 9)
[ "${line:29:2}" = "XY" ] || fail "row 9 reads '$line'"
check_prompt_below 23

finish_pane 101

# With standard output on the terminal, the line ends as the terminal ends
# lines: its driver turns LF into CR LF, so CR LF would arrive as CR CR LF.
tm kill-session -t lumo
rm -f "$TMP/status" "$WORK/XY-Vga.app"
start_pane 80 30 --ignore-xfsz -- \
    env TERM=xterm-256color COLORTERM=truecolor prlimit --fsize=$LIMIT -- "$PROG"
tm pipe-pane -o -t "$T" "cat >'$TMP/raw'"
type_to_the_fault
sent_once() { LC_ALL=C grep -aqE 'Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\.('$'\r'')+$' "$TMP/raw"; }
wait_until "the message to reach the terminal" sent_once
! LC_ALL=C grep -aq $'\r\r' "$TMP/raw" || fail "the message reached the terminal as CR CR LF"
finish_pane 101
echo PASS
