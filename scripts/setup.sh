# Shared by scripts/run and scripts/test: installs what is missing on a
# Debian machine, as root or through sudo.
set -euo pipefail

TAVRIX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PKG... installs the packages that dpkg does not list as
# installed (one apt-get update at most).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(cmake ninja-build g++ make zlib1g-dev libgcrypt20-dev libgtest-dev)
# The Windows programs: mingw-w64 with posix threads, zlib for the target,
# GoogleTest's sources (built for the target), and g++ for the picture
# drawer that runs during the build.
WINDOWS_BUILD_PACKAGES=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev googletest)
# Every judge and tool the tests call (qpdf; pdftoppm and pdfinfo; mutool;
# strace; man for the manual page; clang-format), and the locale data for the
# decimal-comma locale and the Japanese ones the command-line tests make.
JUDGE_PACKAGES=(qpdf poppler-utils mupdf-tools python3-pikepdf strace man-db groff-base locales
  clang-format)

# ensure_comma_locale makes a locale with a decimal comma (de_DE.UTF-8) for
# the tests that write numbers under one, unless one is there.
ensure_comma_locale() {
  locale -a 2>/dev/null | grep -qiE '^(de_DE|fr_FR)\.utf-?8$' && return 0
  echo "Making the locale de_DE.UTF-8" >&2
  as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

# configure_and_build PRESET [CMAKE ARGS...]: the build CMakePresets.json
# describes as PRESET (the one statement of each build), in out/PRESET.
configure_and_build() {
  local preset=$1; shift
  local dir=$TAVRIX_ROOT/out/$preset
  mkdir -p "$TAVRIX_ROOT/out"
  (cd "$TAVRIX_ROOT" && cmake --preset "$preset" "$@") > "$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log" >&2; return 1; }
  ninja -C "$dir" > "$dir.build.log" 2>&1 || { cat "$dir.build.log" >&2; return 1; }
}
