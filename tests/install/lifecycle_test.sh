#!/usr/bin/env bash
# The package's life on a server, as the admin lives it, with `sshd -t` after
# every step: install, enable the door (docs/door.md's commands) and let an
# applicant in through it, upgrade, disable, enable again, remove, install
# and enable again, purge. It runs in
# a copy-on-write view of this machine (an overlay of / in a mount namespace
# of its own, chrooted into), so the real system is never touched; without
# the privilege for that it is skipped (77).
#   lifecycle_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/lumo-lifecycle.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export PATH=$PATH:/usr/sbin:/sbin

if [ -z "${LUMO_IN_NAMESPACE-}" ]; then
    [ -x /usr/sbin/sshd ] || { echo "no sshd: skipped"; exit 77; }
    unshare -m --propagation private true 2>/dev/null || { echo "no mount namespace: skipped"; exit 77; }
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
        { cat "$tmp/cpack.log" >&2; fail "cpack"; }
    deb=$tmp/out/lumo-app_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $deb"
    status=0
    LUMO_IN_NAMESPACE=1 unshare -m --propagation private bash "$0" "$deb" "$tmp" || status=$?
    exit "$status"
fi

# In the namespace: $1 the package, $2 the test's folder.
deb=$1
tmp=$2
trap - EXIT
root=$tmp/root
mkdir -p "$tmp/upper" "$tmp/work" "$root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$tmp/upper,workdir=$tmp/work" "$root" ||
    { echo "no overlay: skipped"; exit 77; }
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mkdir -p "$root/run/sshd"
in_root() { chroot "$root" "$@"; }
# Whatever the machine's own sshd_config.d holds, this test starts from none.
rm -rf "$root/etc/ssh/sshd_config.d"
mkdir -p "$root/etc/ssh/sshd_config.d"
grep -q '^Include /etc/ssh/sshd_config.d/\*\.conf' "$root/etc/ssh/sshd_config" ||
    sed -i '1i Include /etc/ssh/sshd_config.d/*.conf' "$root/etc/ssh/sshd_config"
[ -e "$root/etc/ssh/ssh_host_ed25519_key" ] || in_root ssh-keygen -A >/dev/null
! in_root getent passwd apply >/dev/null || in_root userdel apply

step=0
sshd_ok() {
    step=$((step + 1))
    in_root sshd -t >"$tmp/sshd.$step" 2>&1 || fail "after $1, sshd -t fails: $(cat "$tmp/sshd.$step")"
}
dpkg_in() { dpkg --root="$root" "$@" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log" >&2; fail "dpkg $*"; }; }
# The admin's commands of docs/door.md, as root in the machine.
enable() {
    in_root getent passwd apply >/dev/null || in_root useradd --system --create-home \
        --home-dir /var/lib/lumo-door --shell /usr/libexec/lumo-app/lumo-door apply
    in_root passwd -d apply >/dev/null
    in_root install -d -o apply -g apply -m 0700 /var/spool/lumo-door
    in_root ln -sf /usr/share/lumo-app/sshd_config.d/lumo-door.conf \
        /usr/share/lumo-app/sshd_config.d/lumo-door-fair.conf /etc/ssh/sshd_config.d/
}
disable() { in_root rm -f /etc/ssh/sshd_config.d/lumo-door.conf /etc/ssh/sshd_config.d/lumo-door-fair.conf; }
settings() { in_root sshd -T -C user=apply,host=x,addr=192.0.2.1 | tr 'A-Z' 'a-z'; }

sshd_ok "nothing"
dpkg_in -i "$deb"
sshd_ok "install"
[ -z "$(ls -A "$root/etc/ssh/sshd_config.d")" ] || fail "installing enabled something"

enable
sshd_ok "enable"
for want in "forcecommand /usr/libexec/lumo-app/lumo-door" "disableforwarding yes" "maxsessions 1" \
    "persourcemaxstartups 3" "maxstartups 50:30:200" "logingracetime 60"; do
    grep -qx "$want" <(settings) || fail "enabled, sshd does not have '$want': $(settings | grep -i "${want%% *}")"
done

# An applicant, as one comes: the machine's sshd (with PAM) on a port of its
# own in the copy, ssh apply@ with the empty password. Without a terminal the
# door turns the session away; with one the title comes, the break key ends
# it and the door gives its reference.
for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    chroot "$root" /usr/sbin/sshd -D -e -p "$port" -o ListenAddress=127.0.0.1 2>"$tmp/sshd.log" &
    sshd_pid=$!
    listening() { grep -q "Server listening" "$tmp/sshd.log" || ! kill -0 "$sshd_pid" 2>/dev/null; }
    for _ in $(seq 100); do listening && break; sleep 0.1; done
    grep -q "Server listening" "$tmp/sshd.log" && break
    wait "$sshd_pid" || true
    sshd_pid=
done
[ -n "$sshd_pid" ] || fail "the copy's sshd did not start: $(cat "$tmp/sshd.log")"
printf '#!/bin/sh\necho\n' >"$tmp/askpass"
chmod +x "$tmp/askpass"
applicant() {
    SSH_ASKPASS=$tmp/askpass SSH_ASKPASS_REQUIRE=force setsid timeout 30 ssh -F /dev/null \
        -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o PubkeyAuthentication=no \
        -p "$port" "$@" apply@127.0.0.1
}
applicant -T </dev/null >"$tmp/applicant.1" 2>&1 || true
grep -q "lumo-door: this door needs a terminal" "$tmp/applicant.1" || fail "no door without a terminal: $(cat "$tmp/applicant.1")"
# The break key once the title has had time to start.
(sleep 3; printf '\003'; sleep 3) | applicant -tt >"$tmp/applicant.2" 2>&1 || true
grep -qE "lumo-door: no finished application reached the group \(reference [A-Za-z0-9]{10}\)" "$tmp/applicant.2" ||
    fail "no session through the installed door: $(tail -c 300 "$tmp/applicant.2")"
grep -qF "Generator" "$tmp/applicant.2" || fail "the title never came"
kill "$sshd_pid"
wait "$sshd_pid" || true

dpkg_in -i "$deb"
sshd_ok "upgrade"
in_root test -e /etc/ssh/sshd_config.d/lumo-door.conf || fail "the upgrade lost the door's link"

disable
sshd_ok "disable"
grep -qx "forcecommand none" <(settings) || fail "disabled, the account still has a ForceCommand"
enable
sshd_ok "enable again"

# What the package's removal must not leave: a link that names nothing, which
# sshd refuses.
in_root ln -s /usr/share/lumo-app/sshd_config.d/gone.conf /etc/ssh/sshd_config.d/probe.conf
! in_root sshd -t 2>/dev/null || fail "sshd took a dangling snippet: this test would not see one"
in_root rm /etc/ssh/sshd_config.d/probe.conf

dpkg_in -r lumo-app
sshd_ok "remove"
[ -z "$(ls -A "$root/etc/ssh/sshd_config.d")" ] || fail "left after remove: $(ls -A "$root/etc/ssh/sshd_config.d")"
grep -q "removed /etc/ssh/sshd_config.d/lumo-door.conf" "$tmp/dpkg.log" || fail "the removal did not say what it removed"

dpkg_in -i "$deb"
enable
sshd_ok "install and enable again"
# A record in the spool, as the door leaves one.
in_root install -d -o apply -g apply -m 0700 /var/spool/lumo-door/inbox
echo "Handle: Nomad" >"$root/var/spool/lumo-door/inbox/20261231T083443Z-wvpU19MrGW-XY-ansi.app"
dpkg_in -P lumo-app
sshd_ok "purge"
[ -z "$(ls -A "$root/etc/ssh/sshd_config.d")" ] || fail "left after purge: $(ls -A "$root/etc/ssh/sshd_config.d")"
[ -e "$root/var/spool/lumo-door/inbox/20261231T083443Z-wvpU19MrGW-XY-ansi.app" ] || fail "the purge deleted a record"
in_root getent passwd apply >/dev/null || fail "the purge removed the account"
for said in "left in place" "the door's account, apply" "the spool, /var/spool/lumo-door"; do
    grep -qF "$said" "$tmp/dpkg.log" || fail "the purge did not say '$said': $(cat "$tmp/dpkg.log")"
done
[ ! -e "$root/usr/libexec/lumo-app/lumo-door" ] || fail "the door is still installed"
echo PASS
