#!/usr/bin/env bash
# The program as a window's own command (the session leader, so the kernel's
# SIGHUP and SIGCONT reach it when the window goes), the window closed at each
# moment: during the title's fade-in, at the title, during the fade to the menu
# and at the menu. Each time the program ends within two seconds; it never
# spins on a terminal that has gone.
#   tmux_hangup.sh PROGRAM PANE_RUN RECORD_CHECK
source "$(dirname "$0")/lib.sh"
tmux_test "$@"

gone() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }
# Seconds at the title, then (after "key") seconds after a key there.
for at in "0.2" "0.9" "2.5" "2.5 key 0.5" "2.5 key 2.4" "2.5 key 4.5"; do
    tm new-session -d -s lumo -x 80 -y 25 -c "$WORK" -- env TERM=xterm-256color COLORTERM=truecolor "$PROG"
    pid=$(tm display-message -p -t "$T" '#{pane_pid}')
    read -r before key after <<<"$at"
    sleep "$before"
    if [ -n "$key" ]; then
        keys Space
        sleep "$after"
    fi
    tm kill-server
    end=$(($(now_ms) + 2000))
    until gone "$pid"; do
        if [ "$(now_ms)" -ge "$end" ]; then
            cpu=$(ps -o pcpu= -p "$pid" || true)
            kill -9 "$pid" 2>/dev/null || true
            fail "still running 2 s after the window closed at '$at' (CPU ${cpu}%)"
        fi
        sleep 0.05
    done
done
echo PASS
