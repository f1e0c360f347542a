#!/usr/bin/env bash
# A client killed in the middle of the form: the program ends on the hang-up,
# so does everything of the session, and the record cut short goes to
# inbox/incomplete/ holding a beginning of the record the terminal gives for
# the same answers.
source "$(dirname "$0")/door_lib.sh" "$@"

open_door
start_client here -- env TERM=xterm-256color COLORTERM=truecolor "$PROG"
start_door_client gone
to_form here gone
walk_fields 1 12 here gone
on gone
wait_cursor 10 20
client=$(pgrep -P "$(pane '#{pane_pid}')" -x ssh) || fail "no ssh client in the pane"
kill -KILL "$client"
wait_none_left

on here
walk_fields 13 20 here
leave here
[ "$(status_of here)" = "exit 1" ] || fail "the terminal's run did not end with exit 1"

[ -z "$(find "$SPOOL/inbox" -maxdepth 1 -type f)" ] || fail "a cut record in the inbox: $(ls -A "$SPOOL/inbox")"
mapfile -t cut < <(find "$SPOOL/inbox/incomplete" -type f)
[ "${#cut[@]}" -eq 1 ] || fail "incomplete/ holds ${#cut[@]} records"
name=${cut[0]##*/}
[[ $name =~ ^[0-9]{8}T[0-9]{6}Z-[A-Za-z0-9]{10}-XY-ansi\.app$ ]] || fail "incomplete name '$name'"
[ "$(stat -c %a "${cut[0]}")" = 600 ] || fail "$name is not mode 600"
size=$(stat -c %s "${cut[0]}")
whole=$(stat -c %s "$WORK/XY-ansi.app")
[ "$size" -gt 0 ] && [ "$size" -lt "$whole" ] || fail "the cut record holds $size bytes of $whole"
cmp -n "$size" "${cut[0]}" "$WORK/XY-ansi.app" || fail "the cut record is not a beginning of the whole one"
# What the program had written when the line dropped: whole 128-byte blocks.
[ $((size % 128)) -eq 0 ] || fail "the cut record holds $size bytes, not whole blocks"
echo PASS
