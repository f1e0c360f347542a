#!/usr/bin/env bash
# The door's limits on who comes in, as a table: each row sets the limits,
# holds sessions open and writes the ledger of the last hour as a fixture,
# then one client from an address tries; it is let in (the title) or turned
# away with one line, exit 75 and a line in the log a fail2ban filter takes.
source "$(dirname "$0")/lib.sh"
door_test "$@"

# limits (;) | sessions held open, by address | ledger: SECONDS-AGO ADDRESS KIND (;) | the client's address | what it gets
cases=(
    "sessions_at_once 2|21 22||23|the door is full; please try again in a while"
    "sessions_at_once 3|21 22||23|in"
    "sessions_at_once_per_address 2|21 21||21|this address has its sessions open already (2); end one first"
    "sessions_at_once_per_address 2|21 21||22|in"
    "sessions_per_address_per_hour 2||10 21 session;3000 21 session|21|this address has had its sessions for this hour; come back later"
    "sessions_per_address_per_hour 2||10 21 session;3700 21 session|21|in"
    "sessions_per_address_per_hour 2||10 22 session;20 22 session|21|in"
    "records_per_address_per_hour 2||5 21 record;6 21 record|21|this address has sent its applications for this hour; come back later"
    "records_per_address_per_hour 2||5 21 record;3601 21 record|21|in"
    "free_space_mb 999999999999|||21|the group's inbox is full for now; please try again later"
    "free_inodes 999999999999|||21|the group's inbox is full for now; please try again later"
    "free_space_mb 1;free_inodes 1|||21|in"
    "sessions_at_once 1x;sessions_at_once;bogus 1;sessions_at_once 1 2|21||22|in"
)
open_door
mkdir -p "$SPOOL"
log=$TMP/door/door.log
n=0
for row in "${cases[@]}"; do
    IFS='|' read -r limits held ledger from want <<<"$row"
    n=$((n + 1))
    tr ';' '\n' <<<"$limits" >"$TMP/door/door-limits.conf"
    : >"$SPOOL/ledger"
    now=$(date +%s)
    IFS=';' read -ra lines <<<"$ledger"
    for line in "${lines[@]}"; do
        read -r ago who kind <<<"$line"
        echo "$((now - ago)) 127.0.0.$who $kind" >>"$SPOOL/ledger"
    done
    panes=()
    for who in $held; do
        pane=h$n-${#panes[@]}
        start_client "$pane" -- env TERM=xterm "${SSH[@]}" -o BindAddress=127.0.0.$who -tt
        on "$pane"
        wait_text "..Hit ne Key 2 kontinue.."
        panes+=("$pane")
    done
    start_client "c$n" -- env TERM=xterm "${SSH[@]}" -o BindAddress=127.0.0.$from -tt
    on "c$n"
    if [ "$want" = in ]; then
        wait_text "..Hit ne Key 2 kontinue.."
        panes+=("c$n")
    else
        wait_text "lumo-door: $want"
        [ "$(status_of "c$n")" = "exit 75" ] || fail "row $n: the refusal did not end with 75"
        grep -qE "lumo-door\[[0-9]+\]: refused 127\.0\.0\.$from: " "$log" || fail "row $n: no refusal in the log"
    fi
    for pane in "${panes[@]}"; do
        on "$pane"
        keys C-c
        [ "$(status_of "$pane")" = "exit 255" ] || fail "row $n: $pane did not end on the break key"
    done
    wait_none_left
    [ "$want" = in ] || [ "$(grep -c ": refused " "$log")" -eq 1 ] || fail "row $n: refusals logged: $(grep ': refused ' "$log")"
    mv "$log" "$TMP/log.$n"
done
# The last row's lines the door could not read, each said in the log by
# both sessions.
[ "$(grep -c "door-limits.conf: .* skipped$" "$TMP/log.$n")" -eq 8 ] || fail "the bad limits were not all logged: $(cat "$TMP/log.$n")"
# The shipped fail2ban filter takes each refusal, with its address, and no
# other line, where fail2ban is at hand.
if command -v fail2ban-regex >/dev/null && [ -e /etc/fail2ban/filter.d/common.conf ]; then
    mkdir -p "$TMP/fail2ban/filter.d"
    cp /etc/fail2ban/filter.d/common.conf "$TMP/fail2ban/filter.d/"
    cp "$(dirname "$0")/../../door/fail2ban-lumo-door.conf" "$TMP/fail2ban/filter.d/lumo-door.conf"
    cat "$TMP"/log.* >"$TMP/all.log"
    refusals=$(printf '%s\n' "${cases[@]}" | grep -cv '|in$')
    fail2ban-regex --print-all-matched "$TMP/all.log" "$TMP/fail2ban/filter.d/lumo-door.conf" >"$TMP/fail2ban.out" 2>&1 ||
        fail "fail2ban-regex: $(cat "$TMP/fail2ban.out")"
    grep -q "^Failregex: $refusals total" "$TMP/fail2ban.out" || fail "fail2ban: $(grep -A3 '^Failregex' "$TMP/fail2ban.out")"
    [ "$(grep -c "lumo-door\[[0-9]*\]: refused 127\.0\.0\.2[13]: " "$TMP/fail2ban.out")" -eq "$refusals" ] ||
        fail "fail2ban matched other lines: $(cat "$TMP/fail2ban.out")"
fi
echo PASS
