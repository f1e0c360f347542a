#!/usr/bin/env bash
# The title in a real xterm under Xvfb, as it comes (TERM=xterm, no COLORTERM),
# read back as pixels: shots while it fades in, then one of it at full strength.
#   xterm_title.sh PROGRAM XTERM_CHECK 24|16 [VAR=value...]
source "$(dirname "$0")/lib.sh"
PROG=$1
CHECK=$2
MODE=$3
shift 3

use_temp lumo-xterm
XVFB=
XTERM=
stop_x() {
    [ -z "$XTERM" ] || kill "$XTERM" 2>/dev/null
    [ -z "$XVFB" ] || kill "$XVFB" 2>/dev/null
    wait 2>/dev/null
}
at_exit stop_x

source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb 640x480

# The program with nothing of this machine's terminal in its environment but
# what xterm itself sets.
cd "$TMP"
xterm -b 0 -geometry 80x25+0+0 -T lumo-e2e -e sh -c \
    'exec env -i TERM="$TERM" XTERM_VERSION="$XTERM_VERSION" HOME="$HOME" LANG=C.UTF-8 "$@"' sh "$@" "$PROG" \
    2>"$TMP/xterm.log" &
XTERM=$!
WID=$(timeout "$DEADLINE" xdotool search --sync --name '^lumo-e2e$' | head -n1) || fail "no xterm window"

# Shots as fast as they come while the title fades in (2 s), then the title.
i=0
end=$(($(date +%s%N) / 1000000 + 3500))
while [ $(($(date +%s%N) / 1000000)) -lt "$end" ]; do
    i=$((i + 1))
    import -depth 8 -window "$WID" "$TMP/fade-$(printf %04d $i).ppm" 2>/dev/null || true
done
sleep 0.5
import -depth 8 -window "$WID" "$TMP/final.ppm"
echo "$i shots in 3.5 s"
"$CHECK" "$MODE" "$TMP/final.ppm" "$TMP"/fade-*.ppm || fail "the title in xterm (mode $MODE)"
