#!/usr/bin/env bash
# The Debian package, made from the test build: its name, its dependencies,
# no lintian error; installed with dpkg into a scratch root, its file list and
# the installed program's --version; removed again, nothing left behind.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/lumo-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export PATH=$PATH:/usr/sbin:/sbin  # dpkg looks for ldconfig there

# Everything the package installs; a folder that installs more adds its files here.
expected="/usr/games/lumo-app
/usr/libexec/lumo-app/lumo-door
/usr/libexec/lumo-app/lumo-door-session
/usr/sbin/lumo-inbox
/usr/share/doc/lumo-app/README.md
/usr/share/doc/lumo-app/changelog.gz
/usr/share/doc/lumo-app/copyright
/usr/share/doc/lumo-app/docs/door.md
/usr/share/doc/lumo-app/docs/hacking.md
/usr/share/doc/lumo-app/docs/pictures/exit.png
/usr/share/doc/lumo-app/docs/pictures/form-ansi.png
/usr/share/doc/lumo-app/docs/pictures/form-vga.png
/usr/share/doc/lumo-app/docs/pictures/menu.png
/usr/share/doc/lumo-app/docs/pictures/terminals/kitty-form.png
/usr/share/doc/lumo-app/docs/pictures/terminals/screen-in-kitty.png
/usr/share/doc/lumo-app/docs/pictures/terminals/xterm-16-fade.png
/usr/share/doc/lumo-app/docs/pictures/terminals/xterm-title.png
/usr/share/doc/lumo-app/docs/pictures/title.png
/usr/share/doc/lumo-app/docs/pictures/web.png
/usr/share/doc/lumo-app/docs/terminals.md
/usr/share/doc/lumo-app/docs/web.md
/usr/share/lumo-app/door-limits.conf
/usr/share/lumo-app/fail2ban/filter.d/lumo-door.conf
/usr/share/lumo-app/sshd_config.d/lumo-door-fair.conf
/usr/share/lumo-app/sshd_config.d/lumo-door.conf
/usr/share/man/man6/lumo-app.6.gz
/usr/share/man/man8/lumo-inbox.8.gz"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack"; }
deb=$tmp/out/lumo-app_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$tmp/out")"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *"libc6 (>= "* && "$depends" == *libstdc++6* ]] ||
    fail "dependencies not found by dpkg-shlibdeps: '$depends'"

lintian --no-cfg "$deb" >"$tmp/lintian.log" 2>&1 || true
if grep -q '^E:' "$tmp/lintian.log"; then
    cat "$tmp/lintian.log" >&2
    fail "lintian found errors"
fi

# A scratch root with an empty dpkg database; the run-time libraries it
# depends on are not in it, hence --force-depends, nor a shell for the
# maintainer script, which runs outside it (it honours DPKG_ROOT).
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless "$@" >"$tmp/dpkg.log" 2>&1 ||
    { cat "$tmp/dpkg.log" >&2; fail "dpkg $*"; }; }
dpkg_root --force-depends -i "$deb"

files=$(cd "$root" && find usr -type f -printf '/%p\n' | sort)
[ "$files" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$files"))"
listed=$(dpkg-query --admindir="$root/var/lib/dpkg" -L lumo-app | while read -r p; do
    [ -d "$root$p" ] || echo "$p"; done | sort)
[ "$listed" = "$expected" ] || fail "dpkg's list of the package differs from the files"

[ -x "$root/usr/games/lumo-app" ] || fail "the program is not executable"
got=$("$root/usr/games/lumo-app" --version)
[ "$got" = "lumo-app $version" ] || fail "installed --version says '$got'"
for page in "man6/lumo-app.6.gz LUMO-APP 6" "man8/lumo-inbox.8.gz LUMO-INBOX 8"; do
    read -r file title section <<<"$page"
    zcat "$root/usr/share/man/$file" >"$tmp/page"
    grep -q "^\.TH $title $section .*\"lumo-app $version\"" "$tmp/page" ||
        fail "the installed manual page $file does not carry version $version"
done

# The door runs the installed program, and the snippet the installed door.
door=$root/usr/libexec/lumo-app/lumo-door
[ -x "$door" ] || fail "the door is not executable"
grep -qx 'program=/usr/games/lumo-app' "$door" || fail "the door does not run /usr/games/lumo-app"
grep -qx 'spool=/var/spool/lumo-door' "$door" || fail "the door's spool is not /var/spool/lumo-door"
grep -qx 'config=/etc/lumo-app/door-limits.conf' "$door" || fail "the door's limits are not /etc/lumo-app/door-limits.conf"
grep -qx 'session_runner=/usr/libexec/lumo-app/lumo-door-session' "$door" || fail "the door's session runner is not installed's"
grep -qxP '\tForceCommand /usr/libexec/lumo-app/lumo-door' "$root/usr/share/lumo-app/sshd_config.d/lumo-door.conf" ||
    fail "the snippet does not force the installed door"

dpkg_root -r lumo-app
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)
[ -z "$left" ] || fail "left after dpkg -r: $left"
[ -z "$(find "$root/usr" -mindepth 1 2>/dev/null)" ] || fail "folders left under usr after dpkg -r"
echo PASS
