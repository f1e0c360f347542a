#!/usr/bin/env bash
# A client killed in the middle of the form: the program ends on the hang-up,
# so does everything of the session, and the record cut short goes to
# inbox/incomplete/ holding every answer given, as the terminal's record for
# the same answers has them.
source "$(dirname "$0")/lib.sh"
door_test "$@"

open_door
start_client here -- env TERM=xterm-256color COLORTERM=truecolor "$PROG"
start_door_client gone
to_form here gone
walk_fields 1 12 here gone
on gone
wait_cursor ${FIELDS[12]}  # the Nup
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
# The hang-up writes every answer read: the record through field 12's line.
head -n 38 "$WORK/XY-ansi.app" >"$TMP/through-field-12"
cmp "$TMP/through-field-12" "${cut[0]}" ||
    fail "the cut record is not the whole one's first 38 lines ($(stat -c %s "${cut[0]}") bytes)"
echo PASS
