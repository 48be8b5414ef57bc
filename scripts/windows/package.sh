#!/usr/bin/env bash
# Packs the Windows build into <build dir>/Orvenhal-<version>-win64.zip: a
# folder Orvenhal/ with orvenhal.exe, img/, msc/, the fallback font and its
# licence, README.txt for players and the licence texts of everything else
# inside. Called by scripts/build-windows.sh with the build folder and the
# dependency prefix of scripts/windows/build-deps.sh. Fails when the program
# needs a DLL that Windows does not have.
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
deps="$2"
exe="$build/src/orvenhal.exe"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }

# Every DLL the program imports must be one that comes with Windows.
system_dlls='^(kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|advapi32|setupapi|shell32|msvcrt|ws2_32|bcrypt|dinput8|dxgi|d3d9|d3d11|d3d12|dwrite|uxtheme|hid|cfgmgr32|rpcrt4|shlwapi|comdlg32)\.dll$'
unexpected="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' |
  grep -Ev "$system_dlls" || true)"
if [ -n "$unexpected" ]; then
  echo "orvenhal.exe needs DLLs that Windows lacks: $unexpected" >&2
  exit 1
fi

stage="$(mktemp -d "$build/package.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
dir="$stage/Orvenhal"
mkdir -p "$dir/licenses"

x86_64-w64-mingw32-strip -o "$dir/orvenhal.exe" "$exe"
cp -r "$repo/img" "$repo/msc" "$dir/"
# The fallback font for a Windows without MS Gothic, its licence beside it.
cp /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf "$dir/"
cp /usr/share/doc/fonts-ipafont-gothic/copyright "$dir/ipag-license.txt"
cp "$repo/dist/windows/README.txt" "$dir/README.txt"
cp "$deps"/licenses/*.txt "$dir/licenses/"
# The game's own: the code under MIT, the pictures and sounds under CC0.
cp "$repo/LICENSE" "$dir/licenses/Orvenhal.txt"
# Windows' Notepad of old wants CRLF line ends.
for f in "$dir/README.txt" "$dir/ipag-license.txt" "$dir"/licenses/*.txt; do
  sed -i 's/\r*$/\r/' "$f"
done

zip_path="$build/Orvenhal-$version-win64.zip"
rm -f "$zip_path"
(cd "$stage" && TZ=UTC zip -q -X -r -9 "$zip_path" Orvenhal)
echo "Windows zip: $zip_path ($(du -k "$zip_path" | cut -f1) KiB)"
