# Shared by the tmux tests: a tmux server of the test's own in a temporary
# folder, the program started in a pane through pane_run, and waits with a
# deadline for what the screen must show.
#   source tmux_lib.sh PROGRAM PANE_RUN
set -euo pipefail

PROG=$1
PANE_RUN=$2
DEADLINE=${E2E_DEADLINE:-30}

# tmux and the program both take UTF-8 from the locale.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE

TMP=$(mktemp -d "${TMPDIR:-/tmp}/lumo-e2e.XXXXXX")
WORK=$TMP/work
mkdir -p "$WORK"
SOCK=$TMP/sock
T="=lumo:0.0"

tm() { tmux -S "$SOCK" -f /dev/null "$@"; }

cleanup() {
    local rc=$?
    if [ $rc -ne 0 ] && [ -S "$SOCK" ]; then
        echo "--- last screen:" >&2
        tm capture-pane -p -N -t "$T" >&2 2>/dev/null || true
    fi
    tm kill-server 2>/dev/null || true
    chmod -R u+w "$TMP" 2>/dev/null || true
    rm -rf "$TMP"
    exit $rc
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# start_pane COLUMNS ROWS [pane_run options] -- COMMAND...
# The command is run directly (several arguments: tmux starts no shell).
start_pane() {
    local columns=$1 rows=$2
    shift 2
    tm new-session -d -s lumo -x "$columns" -y "$rows" -c "$WORK" -- "$PANE_RUN" "$TMP" "$@" \; \
        set -s escape-time 0 \; set -g remain-on-exit on \; set -g status off
}

screen() { tm capture-pane -p -N -t "$T"; }
screen_e() { tm capture-pane -p -e -N -t "$T"; }
row() { screen | sed -n "${1}p"; }
pane() { tm display-message -p -t "$T" "$1"; }
keys() { tm send-keys -t "$T" "$@"; }
type_text() { tm send-keys -t "$T" -l -- "$1"; }

# wait_until DESCRIPTION COMMAND...: polls the command until it succeeds.
wait_until() {
    local what=$1
    shift
    local end=$(($(now_ms) + DEADLINE * 1000))
    until "$@"; do
        [ "$(now_ms)" -lt "$end" ] || fail "timed out after ${DEADLINE}s waiting for: $what"
        sleep 0.05
    done
}

screen_has() { grep -qF -- "$1" <<<"$(screen)"; }
wait_text() { wait_until "screen shows '$1'" screen_has "$1"; }

# The menu label written in light blue (55,55,FF in 24-bit colour) on row 6..11.
highlighted_row() {
    local labels=("Ansi" "VGA" "Coding" "Literature" "Music" "Exit") n found=""
    local shot
    shot=$(screen_e)
    for n in 0 1 2 3 4 5; do
        if sed -n "$((n + 6))p" <<<"$shot" | grep -qF -- "85;85;255m${labels[n]}"; then
            found="$found$((n + 6))"
        fi
    done
    echo "$found"
}
highlight_is() { [ "$(highlighted_row)" = "$1" ]; }
wait_highlight() { wait_until "menu highlight on row $1" highlight_is "$1"; }

# 1-based column and row of the cursor, and whether it shows.
cursor_at() { [ "$(pane '#{cursor_x},#{cursor_y},#{cursor_flag}')" = "$(($1 - 1)),$(($2 - 1)),1" ]; }
wait_cursor() { wait_until "cursor shown at column $1, row $2" cursor_at "$1" "$2"; }

file_exists() { [ -s "$1" ]; }
wait_status() {
    wait_until "the program to end" file_exists "$TMP/status"
    cat "$TMP/status"
}

# Terminal modes a program may switch on, as tmux keeps them for the pane;
# a fresh pane shows the values given here.
check_pane_modes() {
    local modes
    modes=$(pane 'alt=#{alternate_on} cursor=#{cursor_flag} insert=#{insert_flag} keypad=#{keypad_flag} keypad_cursor=#{keypad_cursor_flag} mouse=#{mouse_any_flag} origin=#{origin_flag} wrap=#{wrap_flag}')
    [ "$modes" = "alt=0 cursor=1 insert=0 keypad=0 keypad_cursor=0 mouse=0 origin=0 wrap=1" ] ||
        fail "terminal modes left changed: $modes"
}

check_stty_restored() {
    [ -s "$TMP/stty.before" ] || fail "no stty before"
    [ -s "$TMP/stty.after" ] || fail "no stty after"
    cmp -s "$TMP/stty.before" "$TMP/stty.after" ||
        fail "terminal settings changed: before $(cat "$TMP/stty.before"), after $(cat "$TMP/stty.after")"
}

# The prompt printed after the program, on its own row below last_row.
check_prompt_below() {
    local last_row=$1 at
    at=$(screen | grep -n '^PROMPT\$' | cut -d: -f1 || true)
    [ -n "$at" ] || fail "no shell prompt at the start of a row"
    [ "$at" -gt "$last_row" ] || fail "the prompt is on row $at, over the screen (last row of it: $last_row)"
}

# Ends pane_run, which ends with the program's status, and checks that tmux saw
# the same. tmux 3.3 may mark a pane dead on the pty's close and never record
# the status, so the status that pane_run took from waitpid is the one that
# counts; tmux's is compared when it has one.
finish_pane() {
    local want=$1 got
    keys Enter
    pane_dead() { [ "$(pane '#{pane_dead}')" = 1 ]; }
    wait_until "the pane to end" pane_dead
    got=$(pane '#{pane_dead_status}')
    [ -z "$got" ] || [ "$got" = "$want" ] || fail "tmux saw exit status $got, not $want"
}

# From the title to the menu, fully faded in.
to_menu() {
    wait_text "..Hit ne Key 2 kontinue.."
    keys Space
    wait_highlight 6
}

# From the menu's first entry to the Vga form, ready for the handle.
open_vga_form() {
    keys Down
    wait_highlight 7
    keys Enter
    wait_cursor 13 8
}

# Up to the Exit entry and Enter: the program ends with exit code 1.
exit_from_menu() {
    keys Up
    wait_highlight 11
    keys Enter
    local status
    status=$(wait_status)
    [ "$status" = "exit 1" ] || fail "ended with '$status', not exit 1"
}
