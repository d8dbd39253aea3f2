#!/usr/bin/env bash
# The zip a Windows user downloads, as scripts/package makes it, unpacked and
# started from its own folder:
#   package.sh RUN SESSION BUILD SOURCE VERSION DATE E2E COMPANION
# makes the zip from the programs of the Windows build BUILD with SOURCE's
# packaging script, checks what it holds, and runs the end-to-end tests of
# the package (E2E, filter Package*) against the unpacked Tavrix.exe, with
# the companion's stand-in COMPANION put beside it as a user would.
# RUN and SESSION are the harness's run script and session record.
set -euo pipefail
run=$1 session=$2 build=$3 source=$4 version=$5 date=$6 e2e=$7 companion=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -DPROGRAMS="$build" -DSOURCE="$source" -DVERSION="$version" -DDATE="$date" \
  -DOUTPUT="$work/Tavrix.zip" -P "$source/cmake/package_windows.cmake"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$work/Tavrix.zip")

folder=$work/unpacked/Tavrix-$version
expected="Changes.txt Help.htm HelpE.htm License.txt Notices.txt ReadMe.txt Tavrix.exe cli/libgcrypt-20.dll cli/libgpg-error-0.dll cli/tavrix.exe libgcrypt-20.dll libgpg-error-0.dll"
found=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
if [ "$found" != "$expected " ]; then
  echo "the package holds: $found; expected: $expected" >&2
  exit 1
fi
grep -q "^Tavrix Ver $version"$'\r'"\$" "$folder/ReadMe.txt" || {
  echo "ReadMe.txt does not state the version $version in its first line" >&2; exit 1; }

grep -q "MIT License" "$folder/License.txt" || { echo "License.txt is not the MIT licence" >&2; exit 1; }
for notice in zlib mingw-w64 winpthreads Libgcrypt; do
  grep -q "$notice" "$folder/Notices.txt" || { echo "Notices.txt lacks $notice" >&2; exit 1; }
done
grep -q "^## $version ($date)" "$folder/Changes.txt" || {
  echo "Changes.txt does not start with $version of $date" >&2; exit 1; }
# Every entry carries the version's date, not a fixed one.
dates=$(unzip -Z -T "$work/Tavrix.zip" 2>/dev/null | awk '$NF ~ /^Tavrix-/ {print substr($(NF-1), 1, 8)}' |
        LC_ALL=C sort -u)
if [ -n "$dates" ] && [ "$dates" != "${date//-/}" ]; then
  echo "the entries are dated $dates, not $date" >&2; exit 1
fi

cp "$companion" "$folder/Kelmor.exe"
# Wine shows the Unix root as drive Z:.
export TAVRIX_E2E_PROGRAM="Z:${folder//\//\\}\\Tavrix.exe"
TAVRIX_WINE_OWN_PREFIX=1 TAVRIX_WINE_DISPLAY=1 "$run" "$session" -- "$e2e" --gtest_filter='Package*'
