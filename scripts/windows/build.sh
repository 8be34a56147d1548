#!/usr/bin/env bash
# Cross-builds the Windows client into build-win/ (or $BUILD_DIR_WINDOWS) and
# packs it: packages/dorvanel-<version>-setup.exe, an installer made with NSIS,
# and packages/dorvanel-<version>-windows.zip for those who do not install.
# Installs what is missing (MinGW-w64, NSIS) and builds Qt for Windows once
# (scripts/windows/qt.sh, kept in ~/.cache/dorvanel). Extra arguments go to
# CMake (scripts/windows/test.sh passes -DBUILD_TESTING=ON).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR_WINDOWS:-$root/build-win}"
out="$root/packages"
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix nsis >&2
qt="$("$root/scripts/windows/qt.sh")"
# Qt's German texts come from Debian's translations, the same for every system.
mkdir -p "$qt/translations"
cp -u /usr/share/qt6/translations/qtbase_de.qm "$qt/translations/"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_TESTING=OFF "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

# The program as it is installed: dorvanel.exe, the DLLs it loads (Qt's and
# MinGW's runtime), the plugins (windows platform, its style, TLS through
# Schannel) and Qt's German translations; qt.conf tells Qt where they are.
deploy="$build/deploy/dorvanel"
rm -rf "$build/deploy"
mkdir -p "$deploy/plugins/platforms" "$deploy/plugins/styles" "$deploy/plugins/tls" "$deploy/translations"
cp "$build/app/dorvanel.exe" "$deploy/"
cp "$qt/plugins/platforms/qwindows.dll" "$deploy/plugins/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$deploy/plugins/styles/"
cp "$qt/plugins/tls/qschannelbackend.dll" "$deploy/plugins/tls/"
cp "$qt/translations/qtbase_de.qm" "$deploy/translations/"
printf '[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n' >"$deploy/qt.conf"
runtime_dirs=("$qt/bin"
    "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")"
    "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")")
# Every DLL a file imports that is not the system's, and theirs in turn.
deploy_imports() {
    local dll dir
    for dll in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
        [ -e "$deploy/$dll" ] && continue
        for dir in "${runtime_dirs[@]}"; do
            if [ -f "$dir/$dll" ]; then
                cp "$dir/$dll" "$deploy/"
                deploy_imports "$deploy/$dll"
                break
            fi
        done
    done
}
for file in "$deploy"/dorvanel.exe "$deploy"/plugins/*/*.dll; do
    deploy_imports "$file"
done
x86_64-w64-mingw32-strip --strip-unneeded "$deploy"/*.exe "$deploy"/*.dll "$deploy"/plugins/*/*.dll
cp "$root/README.md" "$deploy/LIESMICH.md"

mkdir -p "$out"
setup="$out/dorvanel-$version-setup.exe"
zip="$out/dorvanel-$version-windows.zip"
rm -f "$setup" "$zip"
makensis -V2 -DVERSION="$version" -DDEPLOY="$deploy" -DOUTFILE="$setup" \
    "$root/packaging/windows/dorvanel.nsi" >&2
(cd "$build/deploy" && cmake -E tar cf "$zip" --format=zip dorvanel)
ls -l "$setup" "$zip"
