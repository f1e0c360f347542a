#!/usr/bin/env bash
# sshd's share per address under load: one address holds 100 connections
# open and idle, opening a new one whenever sshd drops one, while 20
# applicants from 20 other addresses log in; every one gets through. (Under
# OpenSSH's defaults, MaxStartups 10:30:100 and no share per address, the
# same load lets none in within the 80 s.) ./scripts/bench-door prints the
# same run's figures.
source "$(dirname "$0")/lib.sh"
door_test "$@"
command -v python3 >/dev/null || { echo "no python3: skipped"; exit 77; }
open_door
hold_connections 127.0.0.250 100
sleep 2  # the holder's connections in first
start_logins 20
all_through() { [ "$(logins_through)" -eq 20 ]; }
DEADLINE=80 wait_until "all 20 logins through" all_through
stop_holding
[ "$HELD_OPENED" -gt 100 ] || fail "the holder opened only $HELD_OPENED connections: sshd dropped none"
echo PASS
