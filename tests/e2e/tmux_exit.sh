#!/usr/bin/env bash
# Title, a key, menu, Up, Enter: the exit screen stays in view with the prompt
# below it, exit code 1, the terminal's settings and modes as they were.
#   tmux_exit.sh PROGRAM PANE_RUN RECORD_CHECK COLUMNS ROWS
source "$(dirname "$0")/lib.sh"
tmux_test "$@"
COLUMNS=$4
ROWS=$5

start_pane "$COLUMNS" "$ROWS" -- env TERM=xterm-256color COLORTERM=truecolor "$PROG"
to_menu
exit_from_menu
check_stty_restored
check_pane_modes

# The exit screen, unscrolled (the screen stands in the top left corner): its
# fixed text on row 23 at columns 6-76, the prompt under it.
footer="..Lumo Application Generater Illustrated and Coded By Morvane of Lumo.."
line=$(row 23)
if [ "${line:5:${#footer}}" != "$footer" ]; then
    at=$(grep -nF -- "$footer" <<<"$(screen)" | cut -d: -f1 || true)
    fail "the exit screen's footer is on row ${at:-none}, not 23: the screen scrolled"
fi
art=$(screen | sed -n '1,22p' | tr -d ' \n')
[ -n "$art" ] || fail "rows 1-22 are blank: the exit picture is gone"
! screen_has "Exit Lumo-App" || fail "the menu is still on the screen"
check_prompt_below 23

finish_pane 1
echo PASS
