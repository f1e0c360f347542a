#!/usr/bin/env bash
# Limits that end a session under way, as a table: each ends it as a hang-up
# does (what was answered is kept), or, for the record's size, with the
# program's run-time error; the applicant is told why and what was kept.
source "$(dirname "$0")/lib.sh"
door_test "$@"

# limits (;) | fields answered before waiting | the status | what the door says | records whole / cut
cases=(
    "idle_seconds 9|3|exit 129|the session was ended after 9 seconds without a key.|0 1"
    "session_seconds 6|0|exit 129|the session was ended at its limit of 6 seconds.|0 0"
    "records_per_address_per_hour 1|20|exit 129|that is as many applications as this address may send this hour.|1 0"
    "record_size_kb 1|2|exit 101|kept apart, cut short: XY-ansi.app.|0 1"
)
open_door
mkdir -p "$SPOOL"
n=0
for row in "${cases[@]}"; do
    IFS='|' read -r limits fields want said records <<<"$row"
    n=$((n + 1))
    tr ';' '\n' <<<"$limits" >"$TMP/door/door-limits.conf"
    : >"$SPOOL/ledger"
    rm -rf "$SPOOL/inbox"
    start_door_client "c$n"
    on "c$n"
    if [ "$fields" -gt 0 ]; then
        to_form "c$n"
        walk_fields 1 "$fields" "c$n"
    fi
    status=$(status_of "c$n")
    [ "$status" = "$want" ] || fail "row $n: ended with '$status', not '$want'"
    wait_text "lumo-door: $said"
    wait_none_left
    read -r whole cut <<<"$records"
    [ "$(find "$SPOOL/inbox" -maxdepth 1 -type f | wc -l)" -eq "$whole" ] || fail "row $n: inbox: $(ls -A "$SPOOL/inbox")"
    mapfile -t kept_apart < <(find "$SPOOL/inbox/incomplete" -type f)
    [ "${#kept_apart[@]}" -eq "$cut" ] || fail "row $n: incomplete/: ${kept_apart[*]}"
    [ "$cut" -eq 0 ] || cp "${kept_apart[0]}" "$TMP/cut.$n"
done
# The idle session's record holds the three answers given, each line whole.
for answer in "${WORKED[@]:0:3}"; do grep -qF -- "$answer" "$TMP/cut.1" || fail "the idle record lacks '$answer'"; done
# The record stopped at its limit of 1 kB; the program said so on the screen.
[ "$(stat -c %s "$TMP/cut.4")" -eq 1024 ] || fail "the capped record is $(stat -c %s "$TMP/cut.4") bytes"
on c4
screen_has "Runtime error 101 at 0002:0400." || fail "no run-time error on the screen"
echo PASS
