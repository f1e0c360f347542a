#!/usr/bin/env bash
# The worked example typed through the door by two clients at once, both with
# the same abbreviation, and in a terminal straight on the program: each
# client's record arrives in the inbox whole, byte for byte the terminal's,
# mode 0600, under a name of its own; nothing is left behind.
source "$(dirname "$0")/lib.sh"
door_test "$@"

open_door
start_client here -- env TERM=xterm-256color COLORTERM=truecolor "$PROG"
start_door_client one
start_door_client two
panes=(here one two)

to_form "${panes[@]}"
walk_fields 1 20 "${panes[@]}"
leave "${panes[@]}"
for pane in "${panes[@]}"; do
    status=$(status_of "$pane")
    [ "$status" = "exit 1" ] || fail "$pane ended with '$status', not exit 1"
done
wait_none_left

here=$WORK/XY-ansi.app
"$RECORD_CHECK" whole "$here" "..Lumo Ansi Application.." \
    "How many pics: " "Time: " "Fonts/Full Pics: " "Comics: " "${WORKED[@]}" ||
    fail "the terminal's record is not the worked example"

mapfile -t arrived < <(find "$SPOOL/inbox" -maxdepth 1 -type f | sort)
[ "${#arrived[@]}" -eq 2 ] || fail "the inbox holds ${#arrived[@]} records: $(ls -A "$SPOOL/inbox")"
for record in "${arrived[@]}"; do
    name=${record##*/}
    [[ $name =~ ^[0-9]{8}T[0-9]{6}Z-[A-Za-z0-9]{10}-XY-ansi\.app$ ]] || fail "inbox name '$name'"
    cmp "$here" "$record" || fail "$name differs from the terminal's record"
    mode=$(stat -c %a "$record")
    [ "$mode" = 600 ] || fail "$name has mode $mode"
done
[ -z "$(ls -A "$SPOOL/inbox/incomplete")" ] || fail "cut records: $(ls -A "$SPOOL/inbox/incomplete")"
echo PASS
