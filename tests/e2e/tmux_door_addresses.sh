#!/usr/bin/env bash
# What the door's limits count by, as a table: an IPv4 address, an IPv6
# address by its /64 (however it is written), and anything that is not an
# address as one "unknown". The door runs in a terminal of its own here,
# with SSH_CONNECTION as sshd would set it, at most one session per address.
source "$(dirname "$0")/lib.sh"
door_test "$@"

# the held session's address | the next one's | what it gets
cases=(
    "192.0.2.1|192.0.2.2|in"
    "192.0.2.1|192.0.2.1|refused"
    "2001:db8::1|2001:db8::2|refused"
    "2001:DB8:0000:0:ffff::9|2001:db8:0:0:1:2:3:4|refused"
    "2001:db8::1|2001:db8:0:1::1|in"
    "2001:db8::1|2001:db9::1|in"
    "::1|0:0:0:0:0:0:0:2|refused"
    "\$(id)|a;b|refused"
)
mkdir -p "$SPOOL"
echo "sessions_at_once_per_address 1" >"$TMP/limits"
log=$TMP/door.log
door() {
    start_client "$1" -- env -i TERM=xterm "SSH_CONNECTION=$2 50000 192.0.2.250 22" \
        "$DOOR" --program "$PROG" --spool "$SPOOL" --config "$TMP/limits" --log-file "$log"
}
n=0
for row in "${cases[@]}"; do
    IFS='|' read -r held from want <<<"$row"
    n=$((n + 1))
    door "h$n" "$held"
    on "h$n"
    wait_text "..Hit ne Key 2 kontinue.."
    door "c$n" "$from"
    on "c$n"
    if [ "$want" = in ]; then
        wait_text "..Hit ne Key 2 kontinue.."
        keys C-c
        [ "$(status_of "c$n")" = "exit 255" ] || fail "row $n: the second session did not end on the break key"
    else
        wait_text "lumo-door: this address has its sessions open already (1); end one first"
        [ "$(status_of "c$n")" = "exit 75" ] || fail "row $n: the refusal did not end with 75"
    fi
    on "h$n"
    keys C-c
    [ "$(status_of "h$n")" = "exit 255" ] || fail "row $n: the held session did not end on the break key"
done
# The log names each client by its address as sshd gave it, never by its /64.
grep -q "refused 2001:db8::2: " "$log" || fail "no refusal of 2001:db8::2 in the log: $(grep refused "$log")"
grep -q "start [A-Za-z0-9]* from unknown port 50000$" "$log" || fail "no 'unknown' client in the log"
echo PASS
