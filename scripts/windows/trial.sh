#!/usr/bin/env bash
# The Windows client tried as a user would, on a virtual X display (Xvfb):
#   - installs packages/dorvanel-<version>-setup.exe silently (/S) into a
#     fresh Wine prefix, with /SERVER=127.0.0.1 as the company's server;
#   - starts a Linux dorvanel-server --demo on a free port;
#   - starts the installed dorvanel.exe with "1 0 ABC demo" and that port (the
#     server's address comes from the installer's setting), which signs on;
#   - presses "Suchen", assigns the second truck of the list to the first
#     document by a double-click, presses "Speichern";
#   - stops the server and checks in its export that the document now has
#     that truck; uninstalls silently and checks that the program is gone.
# With --screenshot FILE it also saves a picture of the main window.
# Run by scripts/windows/test.sh after the tests; needs scripts/windows/build.sh first.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux="${BUILD_DIR:-$root/build}"
screenshot=""
[ "${1:-}" = "--screenshot" ] && screenshot="$(realpath -m "$2")"
"$root/scripts/install-deps.sh" wine64 xvfb xauth xdotool x11-utils imagemagick fonts-liberation2
setup="$(ls -t "$root"/packages/dorvanel-*-setup.exe | head -n 1)"
wine=/usr/lib/wine/wine64

work="$(mktemp -d /tmp/dorvanel-trial.XXXXXX)"
server_pid=""
xvfb_pid=""
client_pid=""
cleanup() {
    [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        echo "== $log" >&2
        tail -n 30 "$log" >&2
    done
    exit 1
}

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot -i >"$work/wineboot.log" 2>&1

echo "== install $(basename "$setup")"
"$wine" "$setup" /S /SERVER=127.0.0.1 >"$work/setup.log" 2>&1 || fail "the setup program failed"
wineserver -w
program="$WINEPREFIX/drive_c/Program Files/dorvanel"
[ -f "$program/dorvanel.exe" ] || fail "no dorvanel.exe in C:\\Program Files\\dorvanel"
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/dorvanel.lnk" ] ||
    fail "no start menu entry"
grep -q 'DefaultServer=127.0.0.1' "$WINEPREFIX/drive_c/ProgramData/dorvanel/dorvanel.ini" ||
    fail "no default server"

echo "== dorvanel-server --demo"
"$linux/dbserver/dorvanel-server" --data "$work/data" --port 0 --demo >"$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 300); do
    port="$(sed -n 's/.*Bereit auf 127\.0\.0\.1 Port \([0-9]*\).*/\1/p' "$work/server.log")"
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the server did not start"
"$linux/dbserver/dorvanel-server" --data "$work/data" --export "$work/before.txt" >"$work/export.log" 2>&1 ||
    fail "--export"

echo "== sign-on: dorvanel.exe 1 0 ABC demo \"\" $port"
(cd "$program" && exec "$wine" 'C:\Program Files\dorvanel\dorvanel.exe' 1 0 ABC demo "" "$port") \
    >"$work/client.log" 2>&1 &
client_pid=$!
window=""
for _ in $(seq 600); do
    window="$(xdotool search --name 'Benutzer: Anna' 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    kill -0 "$client_pid" 2>/dev/null || fail "dorvanel.exe ended"
    sleep 0.1
done
[ -n "$window" ] || fail "no main window with the signed-on user"
echo "signed on: $(xdotool getwindowname "$window")"
grep -q 'Benutzer "1||ABC": angemeldet' "$work/server.log" || fail "no sign-on in the server's log"

# Clicks at a control's place: its twips (1440 per inch at 96 dpi, 15 a pixel)
# inside the window's client area, below the menu bar.
eval "$(xdotool getwindowgeometry --shell "$window")"
menu=20
click() { # twips x, y; number of clicks
    xdotool mousemove --sync $((X + $1 / 15)) $((Y + menu + $2 / 15)) click --repeat "${3:-1}" --delay 80 1
    sleep 1
}
sleep 2
click $((5520 + 500)) $((240 + 180))          # "Suchen"
sleep 3
click $((7080 + 1500)) $((120 + 330 + 300 + 150)) 2 # ctList2: the second truck (under the empty row)
sleep 1
[ -n "$screenshot" ] && import -window "$window" "$screenshot"
click $((7200 + 500)) $((7080 + 180))         # "Speichern"
sleep 3
[ -n "$screenshot" ] || import -window root "$work/after.png"

echo "== the server holds the assignment"
kill "$client_pid" 2>/dev/null || true
wait "$client_pid" 2>/dev/null || true
client_pid=""
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=""
"$linux/dbserver/dorvanel-server" --data "$work/data" --export "$work/export.txt" >"$work/export.log" 2>&1 ||
    fail "--export"
# Exactly one document changed: the first one listed, from no truck to one.
changed="$(diff <(grep '^DOCUMENT' "$work/before.txt") <(grep '^DOCUMENT' "$work/export.txt") || true)"
echo "$changed"
[ "$(grep -c '^<' <<<"$changed")" = 1 ] && [ "$(grep -c '^>' <<<"$changed")" = 1 ] ||
    fail "not exactly one document changed"
grep -Eq $'^< DOCUMENT\t.*\t$' <<<"$changed" && grep -Eq $'^> DOCUMENT\t.*\t[0-9]+$' <<<"$changed" ||
    fail "the document did not get a truck"

echo "== uninstall"
"$wine" 'C:\Program Files\dorvanel\uninstall.exe' /S >"$work/uninstall.log" 2>&1 || fail "uninstall"
wineserver -w
for _ in $(seq 100); do
    [ -e "$program/dorvanel.exe" ] || break
    sleep 0.2
done
[ ! -e "$program/dorvanel.exe" ] || fail "dorvanel.exe is still installed"
echo "trial OK"
