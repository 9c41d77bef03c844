#!/usr/bin/env bash
# The Windows setup program under wine64, in a throwaway prefix: silent install, the installed launcher's start,
# updates in place (with a launcher that closes when asked and one that stays open), the WebView2 runtime check,
# and silent uninstalls that keep (or, when asked, remove) the web profile and always keep games and folders the
# setup did not make. Skips, saying why, without the cross compiler, wine64 or makensis, or when the build leaves
# the launcher out.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/wine-prefix.sh
source scripts/launcher-page.sh
if ! command -v x86_64-w64-mingw32-gcc >/dev/null || [[ -z $wine || -z $wineserver ]] || ! command -v makensis >/dev/null; then
  echo "SKIP 62-windows-setup: needs g++-mingw-w64-x86-64, wine64 and nsis (apt-get install g++-mingw-w64-x86-64 wine64 nsis)"
  exit 0
fi

scripts/build-windows.sh
build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}
dist=$build_dir/dist
shopt -s nullglob
setups=("$dist"/*-setup.exe)
shopt -u nullglob
if ((${#setups[@]} != 1)); then
  echo "SKIP 62-windows-setup: no setup program in $dist (the launcher was left out; see the build)"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vh-wine-setup.XXXXXX")
prefix=$work/prefix
# Wine links the prefix's Desktop and Documents to $HOME: a home of the test's own keeps shortcuts out of the real one.
mkdir -p "$work/home"
export HOME=$work/home
# No Mono or Gecko prompts; no menu entries written for the shortcuts the setup makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
open_launcher_pid=""
cleanup() {
  [[ -z $open_launcher_pid ]] || kill "$open_launcher_pid" 2>/dev/null || true
  wine_prefix_stop
  rm -rf "$work"
}
trap cleanup EXIT

wine_prefix_start "$prefix" 62-windows-setup
# Windows without an X display: wine's null display driver (the stand-in launcher below makes one).
timeout 60 "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null

failures=0
check() {  # description, then a command that must succeed
  local description=$1
  shift
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; failures=$((failures + 1)); fi
}
checks() { python3 tests/windows/setup/setup_checks.py "$@"; }

c=$prefix/drive_c
user_dir=$c/users/$(id -un)
default_dir=$user_dir/AppData/Local/Programs/Varnholt\ Launcher
start_menu_lnk=$user_dir/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Varnholt\ Launcher.lnk
desktop_lnk=$user_dir/Desktop/Varnholt\ Launcher.lnk
profile=$user_dir/AppData/Local/com.varnholt.launcher
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VarnholtLauncher'
mkdir -p "$c/vh-setup"
cp "${setups[0]}" "$c/vh-setup/setup.exe"

# Runs the setup silently with the given switches (as one command line: /D= must come last, unquoted, as NSIS
# wants it) and a log named after the run; sets $status.
run=0
setup() {
  run=$((run + 1))
  log=$c/vh-setup/run-$run.log
  set +e
  timeout --kill-after=10 120 "$wine" cmd /c "C:\\vh-setup\\setup.exe /S /LOG=C:\\vh-setup\\run-$run.log $*" \
    </dev/null >/dev/null 2>&1
  status=$?
  set -e
}
entry_query() { timeout 60 "$wine" reg query "$entry" 2>/dev/null | tr -d '\r'; }
no_entry() { ! timeout 60 "$wine" reg query "$entry" >/dev/null 2>&1; }
# Waits (at most 60 s) until no program of the prefix but wine's own services runs: the uninstaller copies itself
# to the temporary folder, starts the copy and returns at once.
wait_for_programs() {
  local tries
  for ((tries = 0; tries < 120; tries++)); do
    local busy=0 pid
    for pid in /proc/[0-9]*; do
      grep -qzx "WINEPREFIX=$prefix" "$pid/environ" 2>/dev/null || continue
      tr '\0' ' ' <"$pid/cmdline" 2>/dev/null | grep -qiE '^(C:\\windows\\|[^ ]*wineserver)' || busy=1
    done
    ((busy)) || return 0
    sleep 0.5
  done
  return 1
}
quiet_uninstall() {  # extra switches
  local command
  mapfile -t command < <(entry_query | checks quiet-uninstall)
  timeout --kill-after=10 120 "$wine" "${command[@]}" "$@" </dev/null >/dev/null 2>&1 || true
  wait_for_programs || echo "programs of the prefix still running after 60 s"
}

# --- A first silent install into the fresh prefix, in the default folder.
setup
check "a silent install ends with 0 (got $status)" test "$status" = 0
check "the install folder holds the launcher, WebView2Loader.dll and the uninstaller" checks folder "$default_dir" "$dist"
check "a Start menu shortcut points to the launcher" checks shortcut "$start_menu_lnk"
check "no desktop shortcut unless asked for" test ! -e "$desktop_lnk"
check "the uninstall entry holds its values" checks entry src/app/identity.hpp "$default_dir" < <(entry_query)
check "without a runtime the setup finds WebView2 missing" checks log "$log" "webview2: missing"

# --- The installed launcher starts from its folder. No WebView2 runtime exists in the prefix, so it ends with 101
# after its one line; with the runtime double put in place of the real loader, it shows its page (below).
set +e
# VH_NO_FAILURE_DIALOG: a launcher that also shows its failure in a dialog would wait there for a user.
(cd "$default_dir" && VH_NO_FAILURE_DIALOG=1 timeout --kill-after=10 60 "$wine" ./varnholt-launcher.exe \
  >"$work/launcher.out" 2>"$work/launcher.err" </dev/null)
launcher_status=$?
set -e
check "the installed launcher, without a WebView2 runtime, ends with 101 (got $launcher_status)" test "$launcher_status" = 101
check "... naming the missing runtime" grep -q "the WebView2 runtime is not installed" "$work/launcher.err"

# The runtime double (tests/windows/webview2-double, Chromium behind the WebView2 interfaces) in place of the real
# loader, for this check only: the installed launcher shows its stored page (no service is needed for that), then
# closes when asked. The real loader goes back before the updates below compare the files.
double=$build_dir/windows-e2e/WebView2Loader.dll
if [[ -f $double ]]; then
  cp "$default_dir/WebView2Loader.dll" "$work/real-loader.dll"
  cp "$double" "$default_dir/WebView2Loader.dll"
  devtools_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  (cd "$default_dir" && VH_DEVTOOLS_PORT=$devtools_port VH_NO_FAILURE_DIALOG=1 \
    VH_WEBVIEW2_DOUBLE_LOG="$work/double.log" exec "$wine" ./varnholt-launcher.exe \
    >"$work/launcher-double.out" 2>"$work/launcher-double.err" </dev/null) &
  open_launcher_pid=$!
  shown=""
  if wait_for_launcher_page "$open_launcher_pid" "$devtools_port" 450; then shown=1; fi  # at most 90 s
  check "with the runtime double beside it, the installed launcher shows its page" test -n "$shown"
  timeout 30 "$wine" taskkill /im varnholt-launcher.exe >/dev/null 2>&1 || true
  for _ in $(seq 1 150); do kill -0 "$open_launcher_pid" 2>/dev/null || break; sleep 0.2; done
  kill "$open_launcher_pid" 2>/dev/null || true
  wait "$open_launcher_pid" 2>/dev/null || true
  open_launcher_pid=""
  wait_for_programs || echo "programs of the prefix still running after 60 s"
  cp "$work/real-loader.dll" "$default_dir/WebView2Loader.dll"
  [[ -n $shown ]] || { echo "--- double log:"; cat "$work/double.log" 2>/dev/null | tail -20; }
else
  echo "FAILED: the runtime double $double was not built"
  failures=$((failures + 1))
fi

# --- The WebView2 check reads pv under HKLM (the 32-bit view) and under HKCU; empty and 0.0.0.0 mean missing.
# Each case is also an update in place over the install before it.
hklm='HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
hkcu='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
while IFS='|' read -r machine_pv user_pv expected; do
  [[ $machine_pv == - ]] || timeout 60 "$wine" reg add "$hklm" /v pv /d "$machine_pv" /f >/dev/null
  [[ $user_pv == - ]] || timeout 60 "$wine" reg add "$hkcu" /v pv /d "$user_pv" /f >/dev/null
  setup
  check "pv HKLM '$machine_pv', HKCU '$user_pv': '$expected' (setup status $status)" checks log "$log" "$expected"
  timeout 60 "$wine" reg delete "$hklm" /f >/dev/null 2>&1 || true
  timeout 60 "$wine" reg delete "$hkcu" /f >/dev/null 2>&1 || true
done <<'CASES'
131.0.2903.70|-|webview2: present 131.0.2903.70
-|131.0.2903.70|webview2: present 131.0.2903.70
0.0.0.0|-|webview2: missing
-||webview2: missing
0.0.0.0|130.0.2849.80|webview2: present 130.0.2849.80
CASES

check "after the updates: one set of files" checks folder "$default_dir" "$dist"
check "after the updates: one entry, at the same place" checks entry src/app/identity.hpp "$default_dir" < <(entry_query)
check "after the updates: one Varnholt shortcut in the Start menu" \
  test "$(find "$(dirname "$start_menu_lnk")" -iname '*varnholt*' | wc -l)" = 1

# --- Update while the launcher is open. The stand-in holds a window of the launcher's class and its own image.
window_class=$(sed -n 's/^constexpr wchar_t kWindowClass\[\] = L"\(.*\)";$/\1/p' src/shell/webview2/main_window.cpp)
x86_64-w64-mingw32-gcc -O2 -o "$work/running_launcher.exe" tests/windows/setup/running_launcher.c
start_open_launcher() {  # close|stay; replaces the installed launcher with the stand-in and starts it
  cp "$work/running_launcher.exe" "$default_dir/varnholt-launcher.exe"
  rm -f "$c/vh-setup/mark.txt"
  "$wine" "$default_dir/varnholt-launcher.exe" "$window_class" 'C:\vh-setup\mark.txt' "$1" </dev/null >/dev/null 2>&1 &
  open_launcher_pid=$!
  local tries
  for ((tries = 0; tries < 60; tries++)); do
    # Its window must be there for other programs too (under a heavy load wine has been seen to make it late).
    [[ -s $c/vh-setup/mark.txt ]] &&
      timeout 60 "$wine" "$work/running_launcher.exe" "$window_class" find </dev/null >/dev/null 2>&1 && return 0
    sleep 1
  done
  echo "the stand-in launcher's window cannot be found"
  return 1
}
end_open_launcher() {
  [[ -n $open_launcher_pid ]] || return 0
  kill "$open_launcher_pid" 2>/dev/null || true
  wait "$open_launcher_pid" 2>/dev/null || true
  open_launcher_pid=""
  wait_for_programs || echo "programs of the prefix still running after 60 s"
}
if check "the stand-in launcher opens (closes when asked)" start_open_launcher close; then
  setup
  check "a launcher that closes when asked: the update ends with 0 (got $status)" test "$status" = 0
  check "... after asking it to close" grep -qx asked "$c/vh-setup/mark.txt"
  check "... and replaces its files" checks folder "$default_dir" "$dist"
  check "... which ended" wait_for_programs
fi
end_open_launcher
if check "the stand-in launcher opens (stays open)" start_open_launcher stay; then
  entry_before=$(entry_query)
  setup
  check "a launcher that stays open: the update gives up with 2 (got $status)" test "$status" = 2
  check "... having asked it to close" grep -qx asked "$c/vh-setup/mark.txt"
  check "... and says so in its log" checks log "$log" "launcher: still running, nothing changed"
  check "... leaving the open launcher's files as they were" \
    cmp -s "$work/running_launcher.exe" "$default_dir/varnholt-launcher.exe"
  check "... with no new or old copies beside them" \
    test "$(find "$default_dir" -name '*.new' -o -name '*.old' | wc -l)" = 0
  check "... and the entry unchanged" test "$entry_before" = "$(entry_query)"
fi
end_open_launcher

# --- An update keeps the user's choice of a desktop shortcut (made in the wizard; silent mode has no page for it).
timeout 60 "$wine" reg add "$entry" /v DesktopShortcut /t REG_DWORD /d 1 /f >/dev/null
setup
check "an update keeps a chosen desktop shortcut (setup status $status)" checks shortcut "$desktop_lnk"
check "... and the launcher is whole again" checks folder "$default_dir" "$dist"

# --- Silent uninstall: keeps the games and the web profile.
games=$c/Games/Varnholt
mkdir -p "$games/Jeu de test" "$profile/EBWebView/Default"
echo game >"$games/Jeu de test/jeu.exe"
echo cookies >"$profile/EBWebView/Default/Cookies"
quiet_uninstall
check "silent uninstall: the program files and the folder it made are gone" test ! -e "$default_dir"
check "... the Start menu and desktop shortcuts are gone" test ! -e "$start_menu_lnk" -a ! -e "$desktop_lnk"
check "... the uninstall entry is gone" no_entry
check "... the game folder is still there" test -f "$games/Jeu de test/jeu.exe"
check "... the web profile is still there" test -f "$profile/EBWebView/Default/Cookies"

# --- /D= picks the folder; an update to another folder leaves one set of files; a folder the setup did not make
# stays, with what the user keeps in it; "Supprimer aussi mes données" (/REMOVEDATA) removes the profile only.
setup
own_dir=$c/Outils\ de\ jeu
mkdir -p "$own_dir"
echo notes >"$own_dir/notes.txt"
setup '/D=C:\Outils de jeu'
check "/D= installs into the folder given (setup status $status)" checks folder "$own_dir" "$dist" notes.txt
check "... the entry moves with it" checks entry src/app/identity.hpp "$own_dir" < <(entry_query)
check "... and the launcher at the old place is gone with its folder" test ! -e "$default_dir"
quiet_uninstall /REMOVEDATA
check "uninstall with data removal: the web profile is gone" test ! -e "$profile"
check "... the program files are gone" test ! -e "$own_dir/varnholt-launcher.exe" -a ! -e "$own_dir/uninstall.exe" -a ! -e "$own_dir/WebView2Loader.dll"
check "... a folder the setup did not make stays, with the user's file" test -f "$own_dir/notes.txt"
check "... the game folder is still there" test -f "$games/Jeu de test/jeu.exe"
check "... the entry is gone" no_entry

echo "62-windows-setup: ${SECONDS} s"
((failures == 0)) || { echo "$failures setup check(s) failed"; exit 1; }
