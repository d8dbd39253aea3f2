# Wine for the Windows programs, shared by scripts/run and the test harness
# (tests/win32/harness): prefixes, the Japanese locale, a virtual display.
# Source it after setup.sh.

# python3 and libxtst6 press keys on the virtual display (press_key); unzip
# reads the dates of the package's entries.
WINE_PACKAGES=(wine wine64 xvfb x11-utils imagemagick locales fonts-wine fonts-noto-cjk python3
  libxtst6 unzip)

# configure_windows_build [CMAKE ARGS...]: the cross build of the Windows
# programs (the preset "windows": out/windows/Tavrix.exe and tavrix.exe).
configure_windows_build() {
  configure_and_build windows "$@"
}

# wine_environment PREFIX: the variables every Wine call of ours uses.
wine_environment() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  # No .NET or Gecko installers, no menu entries on the host.
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
}

# wine_make_prefix PREFIX [test]: a fresh prefix with the fonts Debian's Wine
# misses and Japanese font replacements; "test" adds what unattended runs
# without a window manager need.
wine_make_prefix() {
  local prefix=$1 kind=${2:-}
  (
    wine_environment "$prefix"
    wineboot -i > "$prefix.boot.log" 2>&1 || { cat "$prefix.boot.log" >&2; exit 1; }
    # Debian's Wine looks for its own fonts in another folder.
    cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"
    local reg=$prefix.settings.reg
    {
      echo 'REGEDIT4'
      echo
      # Japanese dialogs ask for these faces; the JP face of Noto gives the
      # Japanese glyph forms.
      echo '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
      for face in 'MS UI Gothic' 'MS Gothic' 'MS PGothic' 'MS Shell Dlg Japanese'; do
        echo "\"$face\"=\"Noto Sans CJK JP\""
      done
      if [ "$kind" = test ]; then
        # Without a window manager Wine would wait for one each time a
        # window hides; it draws the frames itself instead.
        echo
        echo '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]'
        echo '"Managed"="N"'
        echo '"Decorated"="N"'
      fi
    } > "$reg"
    wine regedit /S "$reg" >> "$prefix.boot.log" 2>&1
    wineserver -w
  )
}

# wine_associate PREFIX PROGRAM EXT...: opening a file of these kinds runs
# PROGRAM (a Windows path) with the file's path.
wine_associate() {
  local prefix=$1 program=$2; shift 2
  local reg=$prefix.assoc.reg ext
  {
    echo 'REGEDIT4'
    for ext in "$@"; do
      echo
      echo "[HKEY_CLASSES_ROOT\\.$ext]"
      echo "@=\"tavrixtest.$ext\""
      echo
      echo "[HKEY_CLASSES_ROOT\\tavrixtest.$ext\\shell\\open\\command]"
      echo "@=\"\\\"${program//\\/\\\\}\\\" \\\"%1\\\"\""
    done
  } > "$reg"
  (wine_environment "$prefix"; wine regedit /S "$reg" >> "$prefix.boot.log" 2>&1; wineserver -w)
}

# wine_make_locale DIR: ja_JP.UTF-8 compiled into DIR (for LOCPATH), so no
# system locale has to be installed.
wine_make_locale() {
  mkdir -p "$1"
  [ -d "$1/ja_JP.UTF-8" ] && return 0
  localedef -i ja_JP -f UTF-8 "$1/ja_JP.UTF-8" > "$1.log" 2>&1 || [ -d "$1/ja_JP.UTF-8" ] || {
    cat "$1.log" >&2; return 1; }
}

# wine_start_display DIR: an Xvfb on a free display; sets DISPLAY and writes
# the server's process id to DIR/xvfb.pid.
wine_start_display() {
  local dir=$1
  rm -f "$dir/display"
  # Its output goes to a file: a test runner waits for every holder of its
  # pipes to go away.
  setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$dir/display" \
    > "$dir/xvfb.log" 2>&1 < /dev/null &
  echo $! > "$dir/xvfb.pid"
  local i
  for i in $(seq 1 200); do
    [ -s "$dir/display" ] && break
    kill -0 "$(cat "$dir/xvfb.pid")" 2> /dev/null || { cat "$dir/xvfb.log" >&2; return 1; }
    sleep 0.05
  done
  [ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$dir/display")"
}

# wine_stop_display DIR
wine_stop_display() {
  local pid
  pid=$(cat "$1/xvfb.pid" 2> /dev/null) || return 0
  kill "$pid" 2> /dev/null || true
  rm -f "$1/xvfb.pid"
}

# wine_wait_for_window TITLE: waits (up to a minute) until a window with this
# title is shown on DISPLAY and prints its X id.
wine_wait_for_window() {
  local i id
  for i in $(seq 1 600); do
    id=$(xwininfo -root -tree 2> /dev/null | awk -v t="\"$1\":" '$2 == t { print $1; exit }')
    if [ -n "$id" ] && xwininfo -id "$id" 2> /dev/null | grep -q 'IsViewable'; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# wine_screenshot ID FILE: the window as PNG, once two pictures in a row are
# the same (it has finished drawing).
wine_screenshot() {
  local id=$1 file=$2 previous="" current i
  for i in $(seq 1 50); do
    import -window "$id" "$file" 2> /dev/null || return 1
    current=$(md5sum < "$file")
    [ "$current" = "$previous" ] && return 0
    previous=$current
    sleep 0.1
  done
}

# press_key KEYSYM: presses and releases a key on DISPLAY (XTest), for the
# window that has the focus.
press_key() {
  python3 - "$1" << 'PY'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
code = x11.XKeysymToKeycode(ctypes.c_void_p(display), x11.XStringToKeysym(sys.argv[1].encode()))
for down in (1, 0):
    xtst.XTestFakeKeyEvent(ctypes.c_void_p(display), code, down, 0)
x11.XFlush(ctypes.c_void_p(display))
x11.XCloseDisplay(ctypes.c_void_p(display))
PY
}
