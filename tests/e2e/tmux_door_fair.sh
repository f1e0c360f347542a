#!/usr/bin/env bash
# sshd's share per address under load: one address holds 100 connections
# open and idle, opening a new one whenever sshd drops one, while 20
# applicants from 20 other addresses log in; every one gets through. (Under
# OpenSSH's defaults, MaxStartups 10:30:100 and no share per address, the
# same load lets almost none in.) Bounded: the whole run has 90 s.
source "$(dirname "$0")/lib.sh"
door_test "$@"
command -v python3 >/dev/null || { echo "no python3: skipped"; exit 77; }
open_door
port=$(grep -o 'port [0-9]*' "$TMP/door.out" | head -1 | cut -d' ' -f2)

# The attacker, from 127.0.0.250, until told to stop.
python3 - "$port" "$TMP/stop" "$TMP/attacker.count" <<'PY' &
import os, socket, sys, time
port, stop, count = int(sys.argv[1]), sys.argv[2], sys.argv[3]
held, opened = [], 0
while not os.path.exists(stop):
    held = [s for s in held if s.fileno() >= 0]
    while len(held) < 100:
        s = socket.socket()
        s.bind(("127.0.0.250", 0))
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        held.append(s)
        opened += 1
    # A connection sshd dropped says so and ends: open another.
    for s in list(held):
        try:
            data = s.recv(4096)
            if data == b"" or b"Exceeded MaxStartups" in data:
                s.close(); held.remove(s)
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            s.close(); held.remove(s)
    time.sleep(0.05)
open(count, "w").write(str(opened))
PY
attacker=$!
stop_attacker() { touch "$TMP/stop"; wait "$attacker" || true; }
at_exit stop_attacker
sleep 2  # the attacker's connections in first

start=$(now_ms)
for i in $(seq 1 20); do
    # A login that reaches the door, which turns a session without a terminal
    # away with its own line: proof that sshd let it in.
    timeout 60 "${SSH[@]}" -o BindAddress=127.0.0.$((i + 1)) -o ConnectTimeout=30 -T </dev/null \
        >"$TMP/login.$i" 2>&1 &
done
wait_logins() {
    local i n=0
    for i in $(seq 1 20); do grep -q "needs a terminal" "$TMP/login.$i" && n=$((n + 1)); done
    [ "$n" -eq 20 ]
}
DEADLINE=80 wait_until "all 20 logins through: $(grep -l "needs a terminal" "$TMP"/login.* | wc -l) so far" wait_logins
took=$(($(now_ms) - start))
stop_attacker
opened=$(cat "$TMP/attacker.count")
[ "$opened" -gt 100 ] || fail "the attacker opened only $opened connections: sshd dropped none"
echo "20 of 20 logins in $took ms while one address opened $opened connections"
echo PASS
