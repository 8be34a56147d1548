#!/usr/bin/env bash
# The packages, tested on this machine (CI runs it after scripts/test.sh and
# packs that build, building nothing again):
#   - builds dorvanel and dorvanel-server with scripts/package.sh, checks them
#     with lintian and the menu entry with desktop-file-validate;
#   - installs them with dpkg -i and checks the unit with systemd-analyze verify;
#   - starts the server exactly as the unit's ExecStart does, as the unit's
#     user, with the installed configuration file (to which it adds demo data
#     and a free port), and signs on with the installed client on a virtual
#     X display (xvfb);
#   - stops the server with SIGTERM, installs the packages once more (as an
#     upgrade does), removes them (the data stays), purges them (the data and
#     the user stay, as nobody said otherwise), installs them on that data and
#     purges them with the answer that the data goes too; checks after each
#     step which files are left behind.
# systemd itself is not started: in a container it usually is not PID 1. What it
# does around ExecStart is done by hand where it matters here (the user, the
# data folder, LimitNOFILE=, UMask=, NoNewPrivileges=); the rest of the sandbox
# (ProtectSystem= and the like) only systemd-analyze verify checks. Needs root;
# refuses to run where the packages are installed already.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=BUILD_DIR bash "$0" "$@"
fi
# What the packages depend on is installed first, so that removing them leaves
# the machine as it was.
"$root/scripts/install-deps.sh" lintian desktop-file-utils systemd adduser fonts-dejavu-core \
    init-system-helpers xvfb xauth x11-utils
for p in dorvanel dorvanel-server; do
    status="$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)"
    if [ -n "$status" ] && [ "${status% not-installed}" = "$status" ]; then
        echo "$p is installed on this machine; remove it first (dpkg -P $p)" >&2
        exit 1
    fi
done

# The user and the data folder are the test's to remove, even when it fails.
if getent passwd dorvanel-server >/dev/null || [ -e /var/lib/dorvanel-server ]; then
    echo "the user dorvanel-server or /var/lib/dorvanel-server exists already" >&2
    exit 1
fi

work="$(mktemp -d /tmp/dorvanel-package.XXXXXX)"
server_pid=""
installed=0
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    wait 2>/dev/null || true
    if [ "$installed" -eq 1 ]; then
        DEBIAN_FRONTEND=noninteractive dpkg -P dorvanel dorvanel-server >/dev/null 2>&1
    fi
    rm -rf /var/lib/dorvanel-server
    getent passwd dorvanel-server >/dev/null && deluser --quiet --system dorvanel-server >/dev/null 2>&1
    getent group dorvanel-server >/dev/null && delgroup --quiet --system dorvanel-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every path outside the package database, caches and logs.
snapshot() {
    find /etc /usr /var/lib /opt /srv -xdev \
        \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/lib/ucf \) -prune -o -print |
        grep -Ev '^/etc/(passwd|group|shadow|gshadow|subuid|subgid)-$|/mimeinfo\.cache$|/icon-theme\.cache$' |
        sort
}

echo "== packages"
"$root/scripts/package.sh" "$work/debs" >"$work/package.log" 2>&1 || {
    cat "$work/package.log"
    fail "scripts/package.sh"
}
client_deb="$(ls "$work"/debs/dorvanel_*.deb)"
server_deb="$(ls "$work"/debs/dorvanel-server_*.deb)"
dpkg-deb -f "$client_deb" Package Version Depends
dpkg-deb -f "$server_deb" Package Version Depends Recommends
# The PostgreSQL driver serves only --database-url: recommended, not required.
! dpkg-deb -f "$server_deb" Depends | grep -q libqt6sql6-psql || fail "server Depends on libqt6sql6-psql"
[ "$(dpkg-deb -f "$server_deb" Recommends)" = libqt6sql6-psql ] || fail "server Recommends"

echo "== lintian"
lintian --fail-on error,warning "$client_deb" "$server_deb" ||
    fail "lintian"
# Both programs built with Debian's hardening flags (dpkg-buildflags): lintian
# says what is missing only at the levels info and pedantic.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
    --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro \
    "$client_deb" "$server_deb" || fail "lintian: not built with the hardening flags"
desktop-file-validate "$root/packaging/dorvanel.desktop" || fail "desktop-file-validate"

echo "== install"
snapshot >"$work/before"
installed=1
dpkg -i "$client_deb" "$server_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
unit=/lib/systemd/system/dorvanel-server.service
conf=/etc/dorvanel-server/dorvanel-server.conf
data=/var/lib/dorvanel-server
SYSTEMD_LOG_LEVEL=warning systemd-analyze verify "$unit" || fail "systemd-analyze verify"
user="$(sed -n 's/^User=//p' "$unit")"
read -ra exec_start <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
limit="$(sed -n 's/^LimitNOFILE=//p' "$unit")"
umask_unit="$(sed -n 's/^UMask=//p' "$unit")"
getent passwd "$user" >/dev/null || fail "no user $user"
[ "$(stat -c '%U %a' "$data")" = "$user 700" ] || fail "$data: $(stat -c '%U %a' "$data")"
[ "$(stat -c '%G %a' "$conf")" = "$user 640" ] || fail "$conf: $(stat -c '%G %a' "$conf")"
key=/etc/dorvanel-server/password.key
[ "$(stat -c '%U %a %s' "$key")" = "$user 600 65" ] || fail "$key: $(stat -c '%U %a %s' "$key")"
for f in /usr/share/man/man1/dorvanel.1.gz /usr/share/man/man8/dorvanel-server.8.gz \
    /usr/share/applications/dorvanel.desktop /usr/share/icons/hicolor/48x48/apps/dorvanel.png \
    /usr/share/icons/hicolor/scalable/apps/dorvanel.svg /etc/xdg/dorvanel/dorvanel.ini; do
    [ -s "$f" ] || fail "missing $f"
done
desktop-file-validate /usr/share/applications/dorvanel.desktop || fail "desktop-file-validate"
# The manual page carries the options of --help.
zcat /usr/share/man/man8/dorvanel-server.8.gz | grep -q -- 'max\\-clients' || fail "dorvanel-server.8"
zcat /usr/share/man/man1/dorvanel.1.gz | grep -q DORVANEL_CA_FILE || fail "dorvanel.1"
# In a UTF-8 terminal the manual pages show their umlauts, not "??".
for page in "8 dorvanel-server:Datenbankserver für dorvanel" "1 dorvanel:für jede Adresse außer Loopback"; do
    read -r section name <<<"${page%%:*}"
    shown="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -P cat "$section" "$name" 2>&1)"
    grep -q "${page#*:}" <<<"$shown" && ! grep -q '??' <<<"$shown" ||
        { echo "$shown"; fail "man $section $name: umlauts"; }
done
# The server's manual page names the docs where the package installs them.
named="$(zcat /usr/share/man/man8/dorvanel-server.8.gz | sed 's/\\-/-/g')"
! grep -q 'docs/' <<<"$named" || fail "dorvanel-server.8 names docs/ of the source tree"
grep -q /usr/share/doc/dorvanel-server/postgresql.md <<<"$named" || fail "dorvanel-server.8: postgresql.md"
for doc in $(grep -o '/usr/share/doc/[A-Za-z0-9._/-]*[A-Za-z0-9]' <<<"$named" | sort -u); do
    [ -e "$doc" ] || fail "dorvanel-server.8 names $doc, which is not installed"
done
# Both programs carry the project's version, as the packages do.
version="$(dpkg-deb -f "$server_deb" Version)"
for program in dorvanel dorvanel-server; do
    [ "$("/usr/bin/$program" --version)" = "$program ${version%-*}" ] || fail "$program --version"
done

echo "== server as ExecStart starts it: ${exec_start[*]} (user $user)"
# As an operator would: demo data, and a port no one else uses (the log names it).
printf '\ndemo = true\nport = 0\n' >>"$conf"
(
    cd /
    ulimit -n "$limit"
    umask "$umask_unit"
    exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        setpriv --reuid="$user" --regid="$user" --init-groups --no-new-privs "${exec_start[@]}"
) 2>"$work/server.log" &
server_pid=$!
port=""
for _ in $(seq 300); do
    port="$(sed -n 's/.*Bereit auf 127\.0\.0\.1 Port \([0-9]*\).*/\1/p' "$work/server.log")"
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$port" ] || { cat "$work/server.log"; fail "the server did not start"; }
echo "port $port"

echo "== sign-on with the installed client"
# On a virtual X display: the caption of the main window names the signed-on
# user; a refused sign-on shows its message box instead.
signon() {
    /usr/bin/dorvanel 1 0 ABC demo 127.0.0.1 "$1" QUARNO &
    local pid=$! windows=""
    for _ in $(seq 300); do
        windows="$(xwininfo -root -tree)"
        if grep -q 'Firma: 1 .*Benutzer: Anna Bäcker' <<<"$windows"; then
            kill "$pid"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "$windows"
    kill "$pid"
    return 1
}
mkdir -p "$work/home"
# A display of its own: Xvfb picks a free number and writes it to fd 3, so that
# other X servers on the machine (or a stale lock) cannot get in the way.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
display=":$(head -n 1 "$work/display")"
signon_status=0
DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" Temp="$work/home" \
    LANG=C.UTF-8 bash -c "$(declare -f signon); signon $port" >"$work/client.log" 2>&1 ||
    signon_status=$?
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
[ "$signon_status" -eq 0 ] || { cat "$work/server.log" "$work/client.log"; fail "no sign-on"; }
grep -q 'verbunden mit Namespace QUARNO' "$work/server.log" || fail "no connection in the log"
grep -q 'Passwort richtig: .*Benutzer "1||ABC": angemeldet' "$work/server.log" || fail "no sign-on in the log"
[ ! -e "$data/password.key" ] || fail "the password key is in the data folder"

echo "== stop"
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
server_pid=""
grep -q 'Server beendet' "$work/server.log" && [ "$status" -eq 0 ] ||
    { cat "$work/server.log"; fail "the server did not stop cleanly ($status)"; }
[ "$(stat -c '%U' "$data/QUARNO.sqlite")" = "$user" ] || fail "data not owned by $user"
open="$(find "$data" -mindepth 1 \( -type d ! -perm 700 -o -type f ! -perm 600 \) -printf '%p %m\n')"
[ -z "$open" ] || fail "data open to others: $open"

echo "== upgrade: installing again keeps data, user and settings"
dpkg -i "$client_deb" "$server_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i again"; }
grep -q '^port = 0$' "$conf" || fail "the changed $conf was replaced"
[ -s "$data/QUARNO.sqlite" ] && [ "$(stat -c '%U %a' "$data")" = "$user 700" ] || fail "data changed"

echo "== remove: the data stays"
dpkg -r dorvanel dorvanel-server >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
[ -s "$data/QUARNO.sqlite" ] || fail "data lost on removal"
snapshot >"$work/removed"
# Besides the data, Debian keeps the configuration files and whether the
# service was enabled until the package is purged.
kept="^$data(/|$)|^/etc/dorvanel-server(/|$)|^/etc/xdg/dorvanel(/|$)"
kept+="|^/etc/systemd/system/(multi-user.target.wants/)?dorvanel-server.service$"
kept+="|^/var/lib/systemd/deb-systemd-helper-[a-z]*(/multi-user.target.wants)?(/dorvanel-server.service(.dsh-also)?)?$"
left="$(comm -13 "$work/before" "$work/removed" | grep -Ev "$kept" || true)"
[ -z "$left" ] || fail "left behind after removal: $left"

echo "== purge without being told to: data and user stay"
DEBIAN_FRONTEND=noninteractive dpkg -P dorvanel dorvanel-server >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg -P"; }
installed=0
getent passwd "$user" >/dev/null || fail "user $user removed without being asked"
[ -s "$data/QUARNO.sqlite" ] || fail "data removed without being asked"
# The password key stays with the data it belongs to.
[ -s "$key" ] || fail "password key removed with the data kept"
snapshot >"$work/purged"
left="$(comm -3 "$work/before" "$work/purged" | sed 's/^\t//' |
    grep -Ev "^$data(/|$)|^/etc/dorvanel-server(/password\.key)?$" || true)"
[ -z "$left" ] || fail "changed after purge: $left"

echo "== install on the kept data, purge with data and user"
installed=1
dpkg -i "$client_deb" "$server_deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i on kept data"; }
[ "$(stat -c '%U' "$data/QUARNO.sqlite")" = "$user" ] || fail "kept data not the service's"
echo "dorvanel-server dorvanel-server/purge-data boolean true" | debconf-set-selections
DEBIAN_FRONTEND=noninteractive dpkg -P dorvanel dorvanel-server >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; fail "dpkg -P"; }
installed=0
! getent passwd "$user" >/dev/null || fail "user $user left after purge"
snapshot >"$work/purged"
left="$(comm -3 "$work/before" "$work/purged")"
[ -z "$left" ] || fail "changed after purge: $left"
echo "packages OK"
