#!/usr/bin/env bash
# The program's environment through the door: only TERM, COLORTERM and the
# locale as the client sent them, and only plain names; nothing of sshd's or
# the account's (SSH_ORIGINAL_COMMAND, HOME, PATH, ...).
source "$(dirname "$0")/lib.sh"
door_test "$@"

# pane | the client's TERM, COLORTERM, LANG, LC_ALL, LC_CTYPE ("-": not sent) | what the program gets, sorted
# Where the client sends a locale, LC_CTYPE=C.UTF-8 gives each program a UTF-8
# one to draw in (and run) whatever becomes of its LANG and LC_ALL.
cases=(
    "plain|xterm-256color truecolor C.UTF-8 en_US.UTF-8 C.UTF-8|COLORTERM=truecolor LANG=C.UTF-8 LC_ALL=en_US.UTF-8 LC_CTYPE=C.UTF-8 TERM=xterm-256color"
    "paths|../../../tmp/x /tmp/c ./l -x C.UTF-8|LC_CTYPE=C.UTF-8"
    "shell|vt100 24bit a;b \$(id) C.UTF-8|COLORTERM=24bit LC_CTYPE=C.UTF-8 TERM=vt100"
    "silent|xterm - - - -|LC_CTYPE=C.UTF-8 TERM=xterm"
)
open_door
for row in "${cases[@]}"; do
    IFS='|' read -r pane sent _ <<<"$row"
    read -r term colorterm lang lc_all lc_ctype <<<"$sent"
    vars=(-u COLORTERM -u LANG -u LC_ALL -u LC_CTYPE TERM="$term")
    for v in COLORTERM="$colorterm" LANG="$lang" LC_ALL="$lc_all" LC_CTYPE="$lc_ctype"; do
        [ "${v#*=}" = - ] || vars+=("$v")
    done
    next_source
    start_client "$pane" -- env "${vars[@]}" \
        "${SSH[@]}" -o BindAddress="$SOURCE" -o SendEnv=LANG -o SendEnv=LC_ALL -o SendEnv=LC_CTYPE -tt /bin/sh -c env
done
for row in "${cases[@]}"; do
    IFS='|' read -r pane _ want <<<"$row"
    on "$pane"
    program=
    find_program() {
        local pid
        for pid in $(pgrep -x lumo-app); do
            [[ "$(readlink "/proc/$pid/cwd")" == "$SPOOL/sessions/"* ]] || continue
            [ "$(tr '\0' '\n' <"/proc/$pid/environ" | sort | paste -sd' ')" = "$1" ] && program=$pid
        done
        [ -n "$program" ]
    }
    # Each session's program, found by its environment among the three.
    wait_until "$pane: a program with exactly '$want'" find_program "$want"
done
for row in "${cases[@]}"; do
    IFS='|' read -r pane _ _ <<<"$row"
    on "$pane"
    keys C-c
    [ "$(status_of "$pane")" = "exit 255" ] || fail "$pane: the break key did not end the session"
done
wait_none_left

# A locale that is not UTF-8: the program's refusal, then the door's word on
# what can pass it (LUMO_UTF8, which the program names, cannot).
next_source
start_client c-locale -- env -u LC_ALL -u LC_CTYPE LANG=C TERM=xterm \
    "${SSH[@]}" -o BindAddress="$SOURCE" -o SendEnv=LANG -tt
on c-locale
[ "$(status_of c-locale)" = "exit 78" ] || fail "LANG=C did not end with the program's 78"
wait_text "lumo-door: LUMO_UTF8 cannot be sent through this door; a UTF-8 terminal"
wait_text "lumo-door: sends a UTF-8 locale (LANG=C.UTF-8 ssh -o SendEnv=LANG ...) or none."
! screen_has "reached the group" || fail "a refused locale was told of applications"
wait_none_left
echo PASS
