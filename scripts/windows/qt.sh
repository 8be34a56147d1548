#!/usr/bin/env bash
# Builds Qt for Windows (x86_64, MinGW-w64 with the posix thread model) from
# Debian's own source package of qtbase, the version the Linux build uses, and
# installs it into a cache folder; prints that folder. Reused as long as Qt's
# version and this script's configuration are the same; a change builds anew.
# Only what the client needs: Core, Gui, Widgets, Network (TLS through
# Schannel), PrintSupport, Test, and the windows and offscreen platform plugins.
# The host's Qt tools (moc, rcc, uic) do the generating (QT_HOST_PATH).
# Build messages go to stderr, the folder alone to stdout. DORVANEL_QT_JOBS sets
# the number of compilers at once (default: one per core).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix dpkg-dev >&2

version="$(dpkg-query -W -f='${Version}' qt6-base-dev)"  # e.g. 6.4.2+dfsg-10
# The configuration; its hash names the cache folder together with the version.
features=(
    -release -optimize-size -shared
    -nomake examples -nomake tests -nomake benchmarks
    -no-opengl -no-dbus -no-icu -qt-harfbuzz -qt-zlib -qt-pcre -qt-libpng -qt-freetype -no-libjpeg
    -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql
    -no-feature-sql -no-feature-concurrent -no-feature-xml
    -no-openssl -schannel
    # Direct2D stays: without it, Qt 6.4's print support links against a
    # DirectWrite font engine that the GUI library then leaves out.
    -no-feature-vulkan -no-feature-gif
    # Debian's source package leaves out Wintab's headers, which tablet input needs.
    -no-feature-tabletevent
)
key="$(printf '%s\n' "$version" "${features[@]}" "$(sed -n '/^# toolchain:/,/^# end toolchain/p' "$0")" |
    sha256sum | cut -c1-12)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/dorvanel/qt-${version%%+*}-mingw-$key"
if [ -f "$cache/.complete" ]; then
    echo "$cache"
    exit 0
fi

# The build folder outlives an interrupted run: the next run with the same
# configuration goes on where it stopped.
work="${DORVANEL_QT_WORK:-${XDG_CACHE_HOME:-$HOME/.cache}/dorvanel/qt-build}"
if [ "$(cat "$work/key" 2>/dev/null)" != "$key" ] || [ ! -f "$work/build/build.ninja" ]; then
    rm -rf "$work"
    mkdir -p "$work/apt/lists/partial" "$work/src"
    echo "$key" >"$work/key"
fi
src="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"
if [ -z "$src" ]; then
    # Debian's source packages, through a sources list of this script's own: the
    # machine's list and its package lists stay as they are.
    mirror="$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
        sed -n 's/^URIs: *//p;s/^deb \(http[^ ]*\) .*/\1/p' | grep -m1 '/debian/*$' || true)"
    [ -n "$mirror" ] || mirror=http://deb.debian.org/debian
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" >"$work/apt/sources.list"
    apt=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=- -o Dir::State::Lists="$work/apt/lists")
    apt-get "${apt[@]}" update -qq >&2
    (cd "$work/src" && apt-get "${apt[@]}" source --only-source "qt6-base=$version" >&2)
    src="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)"
fi

# A resumed build keeps the toolchain file's time: a newer one would configure again.
[ -f "$work/toolchain.cmake" ] && cp -p "$work/toolchain.cmake" "$work/toolchain.cmake.old"
# toolchain:
cat >"$work/toolchain.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
# end toolchain
if cmp -s "$work/toolchain.cmake.old" "$work/toolchain.cmake" 2>/dev/null; then
    touch -r "$work/toolchain.cmake.old" "$work/toolchain.cmake"
fi
rm -f "$work/toolchain.cmake.old"

launcher=()
command -v ccache >/dev/null &&
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
mkdir -p "$work/build"
cd "$work/build"
start=$SECONDS
[ -f build.ninja ] || "$src/configure" -prefix "$cache" -xplatform win32-g++ \
    -qt-host-path /usr "${features[@]}" -- \
    -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${launcher[@]}" >&2
cmake --build . --parallel "${DORVANEL_QT_JOBS:-$(nproc)}" >&2
cmake --install . >&2
echo "Qt for Windows built in $((SECONDS - start)) s" >&2
touch "$cache/.complete"
cd /
rm -rf "$work"
echo "$cache"
