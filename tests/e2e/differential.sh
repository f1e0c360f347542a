#!/usr/bin/env bash
# Replays streams the program wrote into another real terminal emulator and
# compares what it shows after every frame with libvterm (differential.cpp).
#   differential.sh DIFFERENTIAL tmux|screen|mosh|xterm STREAM...
# tmux: a server of our own, no TMUX in the environment; screen: GNU screen
# inside such a tmux, read back through it; mosh: mosh-server and its client
# on this machine, the client in such a tmux; xterm: under Xvfb, read back
# through its own print-screen with colours.
set -euo pipefail
DIFF=$1
TERMINAL=$2
shift 2
DEADLINE=${E2E_DEADLINE:-120}
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE TMUX STY
# How long a terminal inside another must show the same for its redraw to
# count as done: mosh sends its screen a few times a second at most.
export SETTLE_MS=15

TMP=$(mktemp -d "${TMPDIR:-/tmp}/lumo-diff.XXXXXX")
SOCK=$TMP/sock
XVFB=
cleanup() {
    local rc=$?
    tmux -S "$SOCK" kill-server 2>/dev/null || true
    [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$TMP"
    exit $rc
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The size a stream starts at.
size_of() { head -c 64 "$1" | awk 'NR == 1 && $1 == "S" { print $2, $3; f = 1 } END { if (!f) print 80, 25 }'; }

# wait_file FILE: until the player has finished (and said how).
wait_file() {
    local i
    for ((i = 0; i < DEADLINE * 10; i++)); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

tm() { tmux -S "$SOCK" -f /dev/null "$@"; }

if [ "$TERMINAL" = xterm ]; then
    source "$(dirname "$0")/xvfb_lib.sh"
    start_xvfb 1600x1200
fi

failed=0
n=0
for stream in "$@"; do
    n=$((n + 1))
    pages=$TMP/pages.$n
    done=$TMP/done.$n
    read -r columns rows < <(size_of "$stream")
    play=("$DIFF" play "$stream" "$pages")
    case $TERMINAL in
    tmux)
        capture="tmux -S $SOCK capture-pane -p -e -N -t =diff:0.0"
        tm new-session -d -s diff -x "$columns" -y "$rows" -- \
            sh -c '"$@"; echo $? >"$0"' "$done" "${play[@]}" capture "$capture" \
            "tmux -S $SOCK resize-window -t =diff -x %c -y %r" \; \
            set -s escape-time 0 \; set -g status off
        ;;
    screen)
        export SCREENDIR=$TMP/screens
        mkdir -p -m 700 "$SCREENDIR"
        printf 'startup_message off\nautodetach off\n' >"$TMP/screenrc"
        capture="tmux -S $SOCK capture-pane -p -e -N -t =diff:0.0"
        tm new-session -d -s diff -x "$columns" -y "$rows" -- \
            env TERM=xterm-256color screen -c "$TMP/screenrc" -S "diff$n" \
            sh -c '"$@"; echo $? >"$0"' "$done" "${play[@]}" settle "$capture" \
            "tmux -S $SOCK resize-window -t =diff -x %c -y %r" \; \
            set -s escape-time 0 \; set -g status off
        ;;
    mosh)
        export SETTLE_MS=60
        # mosh-server on this machine's loopback, mosh-client in a tmux of our
        # own, read back through that tmux.
        capture="tmux -S $SOCK capture-pane -p -e -N -t =diff:0.0"
        connect=$(mosh-server new -s -l LANG=C.UTF-8 -- \
            sh -c '"$@"; echo $? >"$0"' "$done" "${play[@]}" settle "$capture" \
            "tmux -S $SOCK resize-window -t =diff -x %c -y %r" 2>/dev/null | awk '$1 == "MOSH" && $2 == "CONNECT"')
        [ -n "$connect" ] || fail "mosh-server did not start"
        read -r _ _ port key <<<"$connect"
        tm new-session -d -s diff -x "$columns" -y "$rows" -- \
            env MOSH_KEY="$key" TERM=xterm-256color mosh-client 127.0.0.1 "$port" \; \
            set -s escape-time 0 \; set -g status off
        ;;
    xterm)
        : >"$pages"
        # A try that ends in 3 stopped where xterm stopped printing: the next
        # goes on from there.
        for try in 1 2 3 4 5 6; do
            rm -f "$done"
            xterm -geometry "${columns}x${rows}+0+0" -xrm 'XTerm*allowWindowOps: true' \
                -xrm "XTerm*printerCommand: cat >>$pages" -xrm 'XTerm*printAttributes: 2' \
                -xrm 'XTerm*printerFormFeed: true' -xrm 'XTerm*printerAutoClose: true' \
                -e sh -c '"$@"; echo $? >"$0"' "$done" "${play[@]}" print "" "" 2>"$TMP/xterm.log" &
            XTERM=$!
            wait_file "$done" || fail "xterm did not finish $stream"
            sleep 0.2
            kill "$XTERM" 2>/dev/null || true
            wait "$XTERM" 2>/dev/null || true
            [ "$(cat "$done")" = 3 ] || break
        done
        ;;
    *) fail "no terminal '$TERMINAL'" ;;
    esac
    if [ "$TERMINAL" != xterm ]; then
        wait_file "$done" || fail "$TERMINAL did not finish $stream"
        tm kill-server 2>/dev/null || true
    fi
    "$DIFF" compare "$stream" "$pages" "$TERMINAL" "${TOLERANCE:-0}" || failed=1
done
exit $failed
