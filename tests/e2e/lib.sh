# The end-to-end tests' shell library: a temporary folder that goes with the
# test, waits with a deadline, the facts the tests share with the C++ and
# JavaScript ones, a tmux server of the test's own with the program in a pane,
# and the throwaway door (a real sshd on 127.0.0.1) with ssh clients in panes.
#   source lib.sh, then one of
#   tmux_test PROGRAM PANE_RUN
#   door_test PROGRAM PANE_RUN RECORD_CHECK DOOR THROWAWAY
set -euo pipefail
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DEADLINE=${E2E_DEADLINE:-30}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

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

file_exists() { [ -s "$1" ]; }

# --- The test's temporary folder, and what is undone on the way out, last
# first; each step is given the test's exit status.
TMP=
AT_EXIT=()
at_exit() { AT_EXIT+=("$1"); }
cleanup() {
    local rc=$? i
    for ((i = ${#AT_EXIT[@]} - 1; i >= 0; i--)); do "${AT_EXIT[i]}" "$rc" || true; done
    if [ -n "$TMP" ]; then
        chmod -R u+w "$TMP" 2>/dev/null || true
        rm -rf "$TMP"
    fi
    exit $rc
}
trap cleanup EXIT
use_temp() { TMP=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX"); }

# --- The facts the tests share (tests/data/facts.tsv): WORKED, the worked
# example's answers; FIELDS, where each field is read ("column row").
WORKED=()
FIELDS=()
while IFS=$'\t' read -r kind first second; do
    case $kind in
    answer) WORKED+=("$first") ;;
    field) FIELDS+=("$first $second") ;;
    esac
done <"$E2E_DIR/../data/facts.tsv"
unset kind first second

# --- tmux: the program started in a pane through pane_run.
tmux_test() {
    PROG=$1
    PANE_RUN=$2
    # tmux and the program both take UTF-8 from the locale.
    export LANG=C.UTF-8
    unset LC_ALL LC_CTYPE
    use_temp lumo-e2e
    WORK=$TMP/work
    mkdir -p "$WORK"
    SOCK=$TMP/sock
    T="=lumo:0.0"
    at_exit stop_tmux
}

tm() { tmux -S "$SOCK" -f /dev/null "$@"; }

# On a failure, the last screen shows what the test saw.
stop_tmux() {
    if [ "$1" -ne 0 ] && [ -S "$SOCK" ]; then
        echo "--- last screen:" >&2
        tm capture-pane -p -N -t "$T" >&2 2>/dev/null || true
    fi
    tm kill-server 2>/dev/null || true
}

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
    wait_cursor ${FIELDS[0]}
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

# --- The door: the throwaway door in the test's folder, ssh clients in tmux
# panes of the test's own server, and the worked example walked through any
# number of panes in step.
door_test() {
    tmux_test "$1" "$2"
    RECORD_CHECK=$3
    DOOR=$4
    THROWAWAY=$5
    SPOOL=$TMP/door/spool
    DOOR_PID=
    LISTENER=
    at_exit close_door
}

close_door() {
    [ -z "$DOOR_PID" ] || { kill -TERM "$DOOR_PID" 2>/dev/null || true; wait "$DOOR_PID" 2>/dev/null || true; }
    DOOR_PID=
}

# Starts the door; SSH is then the command it prints, as an array. Every
# client here comes from 127.0.0.1: unless the test set its own limits, none
# per address.
open_door() {
    mkdir -p "$TMP/door"
    [ -e "$TMP/door/door-limits.conf" ] || printf '%s 0\n' sessions_at_once_per_address \
        sessions_per_address_per_hour records_per_address_per_hour >"$TMP/door/door-limits.conf"
    # shellcheck disable=SC2086 # options, split
    "$THROWAWAY" ${THROWAWAY_OPTIONS-} "$PROG" "$DOOR" "$TMP/door" >"$TMP/door.out" 2>&1 &
    DOOR_PID=$!
    door_said() { grep -q '^    ssh ' "$TMP/door.out"; }
    wait_until "the door to open" door_said
    read -ra SSH <<<"$(grep '^    ssh ' "$TMP/door.out")"
    LISTENER=$(pgrep -P "$DOOR_PID" -x sshd)
    [ -n "$LISTENER" ] || fail "no sshd under the door"
}

# One address holding COUNT idle connections to the door's sshd (as long as
# the test runs, or until stop_holding): hold_connections SOURCE COUNT.
hold_connections() {
    local port
    port=$(grep -o 'port [0-9]*' "$TMP/door.out" | head -1 | cut -d' ' -f2)
    rm -f "$TMP/hold.stop" "$TMP/hold.opened"
    python3 "$(dirname "${BASH_SOURCE[0]}")/hold_connections.py" "$port" "$1" "$2" "$TMP/hold.stop" "$TMP/hold.opened" &
    HOLDER=$!
    at_exit stop_holding
}
# Sets HELD_OPENED: how many connections the holder opened in all.
stop_holding() {
    [ -n "${HOLDER-}" ] || return 0
    touch "$TMP/hold.stop"
    wait "$HOLDER" || true
    HOLDER=
    HELD_OPENED=$(cat "$TMP/hold.opened" 2>/dev/null || echo 0)
}
# start_logins N: N logins at once, from 127.0.0.2 on, without a terminal;
# the door turns each away with its own line, proof that sshd let it in.
# logins_through: how many have.
start_logins() {
    local i
    LOGINS=$1
    for ((i = 1; i <= LOGINS; i++)); do
        timeout 60 "${SSH[@]}" -o BindAddress=127.0.0.$((i + 1)) -o ConnectTimeout=30 -T </dev/null \
            >"$TMP/login.$i" 2>&1 &
    done
}
logins_through() {
    local i n=0
    for ((i = 1; i <= LOGINS; i++)); do ! grep -q "needs a terminal" "$TMP/login.$i" || n=$((n + 1)); done
    echo "$n"
}

# start_client NAME [pane_run options] -- COMMAND...: a pane of its own, its
# status in $TMP/NAME/status.
start_client() {
    local name=$1
    shift
    mkdir -p "$TMP/$name"
    tm new-session -d -s "$name" -x 80 -y 25 -c "$WORK" -- "$PANE_RUN" "$TMP/$name" "$@" \; \
        set -s escape-time 0 \; set -g remain-on-exit on \; set -g status off
}
on() { T="=$1:0.0"; PANE=$1; }

# Each client from an address of its own on loopback (127.0.0.2, ...), as
# applicants come, so that sshd's share per address is no bar to the tests.
SOURCES=1
next_source() { SOURCES=$((SOURCES + 1)); SOURCE=127.0.$((SOURCES / 250)).$((SOURCES % 250 + 2)); }

# A client through the door, as a user of a 24-bit colour terminal connects.
start_door_client() {
    local name=$1
    shift
    next_source
    start_client "$name" -- env TERM=xterm-256color COLORTERM=truecolor "${SSH[@]}" -o BindAddress="$SOURCE" -tt "$@"
}

status_of() {
    wait_until "$1 to end" file_exists "$TMP/$1/status"
    cat "$TMP/$1/status"
}

# Processes the door's sessions leave behind: the listener's children, doors
# (by their spool) and whatever runs in the spool (the program). Zombies are
# only names, waiting for whoever reaps orphans here.
session_pids() {
    local link
    pgrep -P "$LISTENER" || true
    pgrep -f -- "--spool $SPOOL" || true
    for link in /proc/[0-9]*/cwd; do
        [[ "$(readlink "$link" 2>/dev/null)" == "$SPOOL"* ]] && echo "${link//[!0-9]/}"
    done
}
leftovers() {
    local pid state
    for pid in $(session_pids | sort -u); do
        state=$(sed -n 's/^.*) \(.\).*/\1/p' "/proc/$pid/stat" 2>/dev/null) || continue
        [ "$state" = Z ] || echo "$pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
}
none_left() { [ -z "$(leftovers)" ] && [ -z "$(ls -A "$SPOOL/sessions")" ]; }
wait_none_left() { wait_until "no process or session folder left: $(leftovers)" none_left; }

# in_step STEP PANE...: does one step in each pane in turn. A step waits for
# what its pane must show, then types; the panes' fades run side by side.
in_step() {
    local step=$1 pane
    shift
    for pane in "$@"; do
        on "$pane"
        "$step"
    done
}
press_title() { wait_text "..Hit ne Key 2 kontinue.."; keys Space; }
choose_ansi() { wait_highlight 6; keys Enter; }
form_ready() { wait_cursor ${FIELDS[0]}; }
press_up() { wait_highlight 6; keys Up; }
choose_exit() { wait_highlight 11; keys Enter; }
# From the title to the Ansi form, ready for the handle.
to_form() { in_step press_title "$@"; in_step choose_ansi "$@"; in_step form_ready "$@"; }
# Back at the menu after a form: Exit.
leave() { in_step press_up "$@"; in_step choose_exit "$@"; }
# A pane's own abbreviation, instead of the worked example's, by pane name.
declare -A ABBREVIATION=()
answer_of() {
    if [ "$1" -eq 1 ] && [ -n "${ABBREVIATION[$PANE]+set}" ]; then
        echo "${ABBREVIATION[$PANE]}"
    else
        echo "${WORKED[$1]}"
    fi
}
field=0
answer_field() {
    local column row answer
    read -r column row <<<"${FIELDS[field]}"
    answer=$(answer_of "$field")
    wait_cursor "$column" "$row"
    [ -z "$answer" ] || type_text "$answer"
    wait_cursor $((column + ${#answer})) "$row"
    keys Enter
}

# walk_fields FIRST LAST PANE...: fields FIRST..LAST (1-based) in every pane.
walk_fields() {
    local first=$1 last=$2
    shift 2
    for ((field = first - 1; field < last; field++)); do in_step answer_field "$@"; done
}
