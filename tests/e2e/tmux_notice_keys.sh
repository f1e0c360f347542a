#!/usr/bin/env bash
# Keys typed while the size notice stands wait: Up and Enter (Exit) at the
# menu do nothing while nothing of it can be seen, and act once the terminal
# is large enough again.
#   tmux_notice_keys.sh PROGRAM PANE_RUN RECORD_CHECK
source "$(dirname "$0")/lib.sh"
tmux_test "$@"

start_pane 80 25 -- env TERM=xterm-256color COLORTERM=truecolor "$PROG"
to_menu
tm resize-window -t lumo -x 80 -y 24
wait_text "needs a terminal of at least 80 x 25"
keys Up Enter
# Longer than the exit screen takes to come and the program to end.
sleep 6
[ ! -s "$TMP/status" ] || fail "the keys acted while nothing could be seen: $(cat "$TMP/status")"
screen_has "needs a terminal of at least 80 x 25" || fail "the notice went"
tm resize-window -t lumo -x 80 -y 25
status=$(wait_status)
[ "$status" = "exit 1" ] || fail "ended with '$status', not exit 1"
echo PASS
