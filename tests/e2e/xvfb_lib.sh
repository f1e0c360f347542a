# Shared by the tests that run X programs: a display of our own.
#   start_xvfb WIDTHxHEIGHT: starts Xvfb (its pid in XVFB) and exports DISPLAY.
# Needs TMP (a folder of the test's), DEADLINE (seconds) and fail.
start_xvfb() {
    # Xvfb picks a free number and tells it on fd 3.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1x24" 3>"$TMP/display" 2>"$TMP/xvfb.log" &
    XVFB=$!
    for _ in $(seq 1 $((DEADLINE * 10))); do
        [ -s "$TMP/display" ] && break
        sleep 0.1
    done
    [ -s "$TMP/display" ] || fail "Xvfb did not start: $(cat "$TMP/xvfb.log")"
    export DISPLAY=:$(head -n1 "$TMP/display")
}
