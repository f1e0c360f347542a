# Shared by the door tests: the throwaway door (a real sshd on 127.0.0.1) in
# the test's folder, ssh clients in tmux panes of the test's own server, and
# the worked example walked through any number of panes in step.
#   source door_lib.sh PROGRAM PANE_RUN RECORD_CHECK DOOR THROWAWAY
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" "$1" "$2"
RECORD_CHECK=$3
DOOR=$4
THROWAWAY=$5
SPOOL=$TMP/door/spool
DOOR_PID=
LISTENER=

close_door() {
    [ -z "$DOOR_PID" ] || { kill -TERM "$DOOR_PID" 2>/dev/null || true; wait "$DOOR_PID" 2>/dev/null || true; }
    DOOR_PID=
}
trap 'rc=$?; close_door; set +e; (exit $rc); cleanup' EXIT

# Starts the door; SSH is then the command it prints, as an array. Every
# client here comes from 127.0.0.1: unless the test set its own limits, none
# per address.
open_door() {
    mkdir -p "$TMP/door"
    [ -e "$TMP/door/door-limits.conf" ] || printf '%s 0\n' sessions_at_once_per_address \
        sessions_per_address_per_hour records_per_address_per_hour >"$TMP/door/door-limits.conf"
    "$THROWAWAY" "$PROG" "$DOOR" "$TMP/door" >"$TMP/door.out" 2>&1 &
    DOOR_PID=$!
    door_said() { grep -q '^    ssh ' "$TMP/door.out"; }
    wait_until "the door to open" door_said
    read -ra SSH <<<"$(grep '^    ssh ' "$TMP/door.out")"
    LISTENER=$(pgrep -P "$DOOR_PID" -x sshd)
    [ -n "$LISTENER" ] || fail "no sshd under the door"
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

# The worked example's answers and where each field is read (column row).
WORKED=("Nomad" "XY" "Alex Sample" "555-0100" "555-0101" "Riverton" "Canada" "17" "4" "Yes"
    "The Attic" "555-0199" "" "None" "None" "2 years" "About 50 lines" "3 hours" "Full pics" "No")
FIELDS=("13 8" "30 9" "16 10" "21 11" "20 12" "21 13" "14 14" "10 15" "19 16" "23 17"
    "15 18" "19 19" "10 20" "43 10" "46 11" "39 13" "39 15" "39 17" "39 19" "39 21")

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
form_ready() { wait_cursor 13 8; }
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
