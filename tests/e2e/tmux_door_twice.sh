#!/usr/bin/env bash
# The worked example made twice in one session, under the same name: the
# first is in the inbox before the second begins (the program would replace
# it), both arrive whole under names of their own, the applicant is told what
# reached the group, and the log has the session from start to end.
source "$(dirname "$0")/lib.sh"
door_test "$@"

open_door
start_door_client twice
on twice
to_form twice
walk_fields 1 20 twice
in_step choose_ansi twice
in_step form_ready twice
# At the second form, before its abbreviation: the first already collected.
mapfile -t first < <(find "$SPOOL/inbox" -maxdepth 1 -type f)
[ "${#first[@]}" -eq 1 ] || fail "the inbox holds ${#first[@]} records during the session"
cp "${first[0]}" "$TMP/first"
walk_fields 1 20 twice
leave twice
[ "$(status_of twice)" = "exit 1" ] || fail "the session did not end with exit 1"
wait_none_left

mapfile -t arrived < <(find "$SPOOL/inbox" -maxdepth 1 -type f | sort)
[ "${#arrived[@]}" -eq 2 ] || fail "the inbox holds ${#arrived[@]} records: $(ls -A "$SPOOL/inbox")"
cmp "$TMP/first" "${first[0]}" || fail "the first record changed after it was collected"
for record in "${arrived[@]}"; do
    "$RECORD_CHECK" whole "$record" "..Lumo Ansi Application.." \
        "How many pics: " "Time: " "Fonts/Full Pics: " "Comics: " "${WORKED[@]}" ||
        fail "${record##*/} is not the worked example"
done
sid=${arrived[0]##*Z-}
sid=${sid%%[-.]*}
[[ $sid =~ ^[A-Za-z0-9]{10}$ ]] || fail "no session in the name ${arrived[0]##*/}"

# Under the program's last screen, two lines.
wait_text "lumo-door: 2 applications reached the group; your reference is $sid."
wait_text "lumo-door: XY-ansi.app, XY-ansi.app"
# Start, both records, end: each with the client's address.
log=$TMP/door/door.log
grep -qE "lumo-door\[[0-9]+\]: start $sid from $SOURCE port [0-9]+$" "$log" || fail "no start line: $(cat "$log")"
[ "$(grep -cE "lumo-door\[[0-9]+\]: record $sid from $SOURCE: kept [0-9TZ]+-$sid(\.1)?-XY-ansi\.app$" "$log")" -eq 2 ] ||
    fail "not two kept records in the log: $(cat "$log")"
grep -qE "lumo-door\[[0-9]+\]: end $sid from $SOURCE: status 1, kept 2, cut 0, left 0$" "$log" || fail "no end line: $(cat "$log")"
echo PASS
