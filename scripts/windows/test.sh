#!/usr/bin/env bash
# Builds the Windows client with its tests (scripts/windows/build.sh, which
# also makes the setup program and the zip) and runs the client's tests under
# Wine (Debian's wine64) with the offscreen platform, through ctest.
#
# Tests that need a real dorvanel-server cannot start the Linux program from
# under Wine. This script starts dorvanel-test-host from the Linux build
# (build/, or $BUILD_DIR; only that program and dorvanel-server are built
# there, nothing when scripts/test.sh built them already) and names it in
# DORVANEL_TEST_HOST; the tests ask it to start, stop and read servers on
# 127.0.0.1 and to read their printed PDF files with pdftotext (testhost.h).
#
# Left out under Wine, each for its reason (see tests/*/CMakeLists.txt):
#   tst_mainwindow_server, tst_netconnector, tst_twoservers: they read the
#     server's database directly, which the Windows build cannot open (no
#     server storage, no Qt Sql); tst_netconnector also freezes the server
#     with SIGSTOP. The trial below saves an assignment through the Windows
#     client and checks it on the server instead.
#   the server's own tests (tests/dbserver, tests/reliability, tests/fuzz,
#     tst_sqlinjection, tst_xecutesandbox): the server stays a Linux program.
#   tst_platform_posix: Linux's file modes; tst_platform_windows takes its place.
#
# Then, as a user would, on a virtual X display (scripts/windows/trial.sh):
# installs the setup program silently into a fresh Wine prefix, signs on with
# the installed dorvanel.exe against a Linux dorvanel-server --demo, assigns a
# truck, saves, and checks that the server holds the assignment.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux="${BUILD_DIR:-$root/build}"
build="${BUILD_DIR_WINDOWS:-$root/build-win}"
"$root/scripts/install-deps.sh" wine64 fonts-liberation2 poppler-utils

# The Linux side: the server and the tests' helper.
[ -f "$linux/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$linux" -j"$(nproc)" --target dorvanel-server dorvanel-test-host

wine=/usr/lib/wine/wine64
"$root/scripts/windows/build.sh" -DBUILD_TESTING=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$wine"
qt="$("$root/scripts/windows/qt.sh")"

work="$(mktemp -d /tmp/dorvanel-wine.XXXXXX)"
host_pid=""
host_port=""
cleanup() {
    if [ -n "$host_pid" ]; then
        # Asked to quit, it stops every server it started.
        { exec 3<>"/dev/tcp/127.0.0.1/$host_port" && echo quit >&3 && cat <&3 >/dev/null; } 2>/dev/null ||
            kill "$host_pid" 2>/dev/null || true
        wait "$host_pid" 2>/dev/null || true
    fi
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A Wine prefix of the tests' own; Wine's Mono and Gecko are not wanted.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
"$wine" wineboot -i >/dev/null 2>&1
wineserver -w
# No X display: Wine's null graphics driver still gives Qt the hidden window
# its event loop and timers need (the tests draw offscreen).
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# Qt's DLLs and MinGW's runtime for the test programs; Arial's metrics from
# Liberation Sans, for the offscreen platform's own font database (Wine passes
# no QT_ variable on: tests/support/wineenvironment.cpp sets QT_QPA_FONTDIR).
winpath() { echo "Z:${1//\//\\}"; }
export WINEPATH="$(winpath "$qt/bin");$(winpath "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")");$(winpath "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")"
export DORVANEL_QPA_FONTDIR="Z:/usr/share/fonts/truetype/liberation2"

"$linux/tests/support/dorvanel-test-host" >"$work/host.port" 2>"$work/host.log" &
host_pid=$!
for _ in $(seq 100); do
    host_port="$(head -n 1 "$work/host.port")"
    [ -n "$host_port" ] && break
    sleep 0.1
done
[ -n "$host_port" ] || { cat "$work/host.log"; echo "dorvanel-test-host did not start" >&2; exit 1; }
export DORVANEL_TEST_HOST="127.0.0.1:$host_port"

cd "$build"
ctest --output-on-failure -j"$(nproc)"
cd "$root"

"$root/scripts/windows/trial.sh"
