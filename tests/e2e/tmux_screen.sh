#!/usr/bin/env bash
# The program inside GNU screen, started from a terminal that says it has
# 24-bit colour (COLORTERM and KITTY_WINDOW_ID set from outside, as kitty
# leaves them): screen cannot pass 24-bit colour on, so 256 colours go out,
# the menu highlight shows and moves, and no stray attribute appears.
source "$(dirname "$0")/lib.sh"
tmux_test "$@"

export SCREENDIR=$TMP/screens
mkdir -m 700 "$SCREENDIR"
# autodetach off: screen ends with its terminal, even when a failure cuts the test short.
printf 'startup_message off\nautodetach off\n' >"$TMP/screenrc"
start_pane 80 25 -- env TERM=xterm-256color COLORTERM=truecolor KITTY_WINDOW_ID=1 SCREENDIR="$SCREENDIR" \
    screen -c "$TMP/screenrc" -S lumo-e2e "$PROG"

# The light blue of the highlight (55,55,FF) as the nearest of 256: 63.
highlighted_row() {
    local labels=("Ansi" "VGA" "Coding" "Literature" "Music" "Exit") n found="" shot
    shot=$(screen_e)
    for n in 0 1 2 3 4 5; do
        sed -n "$((n + 6))p" <<<"$shot" | grep -qF -- "38;5;63m${labels[n]}" && found="$found$((n + 6))"
    done
    echo "$found"
}

# Every SGR on the screen sets colours only: no 24-bit colour taken apart
# into underline, dim or blink by a terminal that does not know it.
only_colours() {
    local sgr bad
    bad=$(screen_e | grep -o $'\e\\[[0-9;:]*m' | tr -d '\033[m' | tr ';' '\n' |
        awk 'BEGIN { n = 0 } { if (skip) { skip--; next } }
             $0 == "38" || $0 == "48" { getline t; if (t != "5") { print "38/48;" t; exit } skip = 1; next }
             $0 == "" || $0 == "0" || $0 == "39" || $0 == "49" { next }
             ($0 >= 30 && $0 <= 37) || ($0 >= 40 && $0 <= 47) || ($0 >= 90 && $0 <= 97) || ($0 >= 100 && $0 <= 107) { next }
             { print; exit }')
    [ -z "$bad" ] || fail "SGR $bad on the screen"
}

wait_text "..Hit ne Key 2 kontinue.."
keys Space
wait_highlight 6
only_colours
keys Down
wait_highlight 7
keys Up
wait_highlight 6
keys Up
wait_highlight 11
only_colours
keys Enter
wait_text "[screen is terminating]"
