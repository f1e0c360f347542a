#!/usr/bin/env bash
# Figures of the door: SESSIONS clients (50 by default) connect to a throwaway
# door over loopback, all are in the program at once, and each walks the
# worked example's form. Prints memory and CPU per session; checks that every
# record arrived whole; then how many logins get in while one address holds
# many idle connections. Nothing here is a test of a time.
#   door.sh PROGRAM PANE_RUN RECORD_CHECK DOOR THROWAWAY [SESSIONS]
sessions=${6:-50}
E2E_DEADLINE=${E2E_DEADLINE:-120}
# As a server runs sshd: with PAM, where we may (as root).
[ "$(id -u)" -ne 0 ] || THROWAWAY_OPTIONS=--pam
source "$(dirname "$0")/../tests/e2e/lib.sh"
door_test "$@"
tick=$(getconf CLK_TCK)
page_kb=$(($(getconf PAGESIZE) / 1024))

# utime + stime (own) and cutime + cstime (reaped children), in ticks.
cpu_own() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
cpu_children() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $14 + $15}'; }
status_kb() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status"; }
pss_kb() { awk '$1 == "Pss:" {print $2}' "/proc/$1/smaps_rollup"; }
descendants() {
    local child
    echo "$1"
    for child in $(pgrep -P "$1"); do descendants "$child"; done
}
wait_title() { wait_text "..Hit ne Key 2 kontinue.."; }
wait_menu() { wait_highlight 6; }
ms() { awk -v t="$1" -v n="$2" -v hz="$tick" 'BEGIN {printf "%.1f", t * 1000 / hz / n}'; }

open_door
listener_before=$(cpu_children "$LISTENER")
panes=()
start=$(now_ms)
# In batches, each client from an address of its own.
for ((i = 1; i <= sessions; i++)); do
    start_door_client "s$i"
    panes+=("s$i")
    ((i % 8 != 0 && i != sessions)) || in_step wait_title "${panes[@]: -$(((i - 1) % 8 + 1))}"
done
connected=$(now_ms)
to_form "${panes[@]}"
walk_fields 1 20 "${panes[@]}"
in_step wait_menu "${panes[@]}"

# All sessions at the menu again, each with its record written: memory now.
mapfile -t session_sshd < <(pgrep -P "$LISTENER")
[ "${#session_sshd[@]}" -eq "$sessions" ] || fail "${#session_sshd[@]} sessions under sshd, not $sessions"
declare -A rss pss count
program_cpu=0
program_hwm=0
for top in "${session_sshd[@]}"; do
    for pid in $(descendants "$top"); do
        case $(cat "/proc/$pid/comm") in
        sshd) kind=sshd ;;
        lumo-door | lumo-door-sessi) kind=door ;;
        lumo-app) kind=program
            program_cpu=$((program_cpu + $(cpu_own "$pid")))
            hwm=$(status_kb "$pid" VmHWM)
            [ "$hwm" -le "$program_hwm" ] || program_hwm=$hwm ;;
        *) kind=other ;;
        esac
        rss[$kind]=$((${rss[$kind]:-0} + $(status_kb "$pid" VmRSS)))
        pss[$kind]=$((${pss[$kind]:-0} + $(pss_kb "$pid")))
        count[$kind]=$((${count[$kind]:-0} + 1))
    done
done

leave "${panes[@]}"
client_cpu=0
for pane in "${panes[@]}"; do
    [ "$(status_of "$pane")" = "exit 1" ] || fail "$pane did not end by Exit (1)"
    on "$pane"
    client_cpu=$((client_cpu + $(cpu_children "$(pane '#{pane_pid}')")))
done
wait_none_left
done_at=$(now_ms)
server_cpu=$(($(cpu_children "$LISTENER") - listener_before))

mapfile -t arrived < <(find "$SPOOL/inbox" -maxdepth 1 -type f)
whole=0
for record in "${arrived[@]}"; do
    "$RECORD_CHECK" whole "$record" "..Lumo Ansi Application.." \
        "How many pics: " "Time: " "Fonts/Full Pics: " "Comics: " "${WORKED[@]}" >/dev/null && whole=$((whole + 1))
done
cut=$(find "$SPOOL/inbox/incomplete" -type f | wc -l)

echo "lumo-app door: $sessions sessions at once over loopback, each walking the worked example"
printf '  %-52s %s\n' \
    "records in the inbox, whole / cut apart" "$whole of ${#arrived[@]} / $cut" \
    "wall time: connecting / forms and exit" "$(((connected - start) / 1000)) s / $(((done_at - connected) / 1000)) s"
for kind in sshd door program other; do
    [ -n "${count[$kind]:-}" ] || continue
    printf '  %-52s %s\n' "memory per session, $kind (${count[$kind]} processes): RSS / PSS" \
        "$((rss[$kind] / sessions)) kB / $((pss[$kind] / sessions)) kB"
done
total_rss=0 total_pss=0
for kind in "${!rss[@]}"; do total_rss=$((total_rss + rss[$kind])); total_pss=$((total_pss + pss[$kind])); done
printf '  %-52s %s\n' \
    "memory per session, all: RSS / PSS" "$((total_rss / sessions)) kB / $((total_pss / sessions)) kB" \
    "program's peak resident (VmHWM), largest" "$program_hwm kB" \
    "CPU per session, server side (sshd, door, program)" "$(ms "$server_cpu" "$sessions") ms" \
    "  of it the program, up to the last menu" "$(ms "$program_cpu" "$sessions") ms" \
    "CPU per session, the ssh client" "$(ms "$client_cpu" "$sessions") ms"

# sshd's share per address (the packaged lumo-door-fair.conf): one address
# holds 100 idle connections, reopening each one dropped, while 20 applicants
# log in from 20 others; counted for a minute at most.
if command -v python3 >/dev/null; then
    hold_connections 127.0.0.250 100
    sleep 2
    fair_start=$(now_ms)
    start_logins 20
    while [ "$(logins_through)" -lt 20 ] && [ $(($(now_ms) - fair_start)) -lt 60000 ]; do sleep 0.1; done
    fair_took=$(($(now_ms) - fair_start))
    fair_through=$(logins_through)
    stop_holding
    printf '  %-52s %s\n' "logins while one address holds 100 idle connections" \
        "$fair_through of 20 in $fair_took ms (it opened $HELD_OPENED)"
fi
