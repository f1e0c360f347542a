#!/usr/bin/env bash
# What a client may ask of the door beyond a terminal session: each gets the
# program or a refusal, never a shell, a file or a tunnel. The tunnels point
# at the door's own sshd, which speaks first ("SSH-2.0-"), so a tunnel that
# opened would show.
source "$(dirname "$0")/lib.sh"
door_test "$@"
open_door
port=$(grep -o 'port [0-9]*' "$TMP/door.out" | head -1 | cut -d' ' -f2)
remote=${SSH[-1]}
base=("${SSH[@]:0:${#SSH[@]}-1}")  # the printed command less its user@host
sftp_opts=(-F /dev/null -i "$TMP/door/client_key" -o IdentitiesOnly=yes
    -o UserKnownHostsFile="$TMP/door/known_hosts" -P "$port")
free_port() { echo $((20000 + (RANDOM * 7 + port) % 40000)); }

# what | what it must get | options | command
cases=(
    "a command with a terminal|program|-tt|/bin/sh -c id"
    "a command without one|refused|-T|/bin/sh -c id"
    "a login without a terminal|refused|-T|"
    "a local tunnel (-L)|tunnel|-N -o ExitOnForwardFailure=yes -L|"
    "a stdio tunnel (-W)|refused|-W 127.0.0.1:$port|"
    "a remote tunnel (-R)|refused|-N -o ExitOnForwardFailure=yes -R 127.0.0.1:0:127.0.0.1:$port|"
    "a connection with no session (-N)|refused|-N|"
    "sftp get|sftp||get /etc/hostname"
    "scp, old protocol|scp|-O|"
)

n=0
for row in "${cases[@]}"; do
    IFS='|' read -r what kind options command <<<"$row"
    n=$((n + 1))
    out=$TMP/out.$n
    read -ra opts <<<"$options"
    read -ra cmd <<<"$command"
    case $kind in
    program)
        start_client "c$n" -- env TERM=xterm-256color "${base[@]}" "${opts[@]}" "$remote" "${cmd[@]}"
        on "c$n"
        wait_text "..Hit ne Key 2 kontinue.."
        keys C-c
        status=$(status_of "c$n")
        [ "$status" = "exit 255" ] || fail "$what: ended with '$status', not the break key's 255"
        screen >"$out"
        ;;
    refused)
        status=0
        timeout 60 "${base[@]}" "${opts[@]}" "$remote" "${cmd[@]}" </dev/null >"$out" 2>&1 || status=$?
        [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "$what: ssh ended with $status"
        ;;
    tunnel)
        local_port=$(free_port)
        "${base[@]}" "${opts[@]}" "127.0.0.1:$local_port:127.0.0.1:$port" "$remote" </dev/null >"$out" 2>&1 &
        client=$!
        listening() { ss -ltn | grep -q "127.0.0.1:$local_port "; }
        wait_until "$what: the client's listener" listening
        timeout 10 bash -c 'exec 3<>/dev/tcp/127.0.0.1/$1; head -c 8 <&3' _ "$local_port" >>"$out" 2>&1 || true
        kill "$client"
        wait "$client" || true
        ;;
    sftp)
        status=0
        printf '%s %s\n' "$command" "$TMP/fetched" | timeout 60 sftp "${sftp_opts[@]}" -b - "$remote" >"$out" 2>&1 || status=$?
        [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "$what: sftp ended with $status"
        ;;
    scp)
        status=0
        timeout 60 scp "${sftp_opts[@]}" "${opts[@]}" "$remote:/etc/hostname" "$TMP/fetched" </dev/null >"$out" 2>&1 || status=$?
        [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "$what: scp ended with $status"
        ;;
    esac
    for never in "uid=" "SSH-2.0-"; do
        ! grep -qF -- "$never" "$out" || fail "$what: got '$never':
$(cat "$out")"
    done
    [ ! -e "$TMP/fetched" ] || fail "$what: a file came through"
done
grep -qF "needs a terminal" "$TMP/out.2" || fail "no refusal said why: $(cat "$TMP/out.2")"
wait_none_left
echo PASS
