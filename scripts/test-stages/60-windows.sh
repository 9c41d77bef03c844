#!/usr/bin/env bash
# Windows build: cross-builds with MinGW-w64 (scripts/build-windows.sh) and runs the Windows tests under wine64
# in a throwaway wine prefix. Skips, saying why, when the cross compiler or wine64 is not installed.
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/wine-prefix.sh
if ! command -v x86_64-w64-mingw32-g++ >/dev/null || [[ -z $wine || -z $wineserver ]]; then
  echo "SKIP 60-windows: needs g++-mingw-w64-x86-64 and wine64 (apt-get install g++-mingw-w64-x86-64 wine64)"
  exit 0
fi

scripts/build-windows.sh
build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vh-wine.XXXXXX")
# No Mono or Gecko installer prompts while the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=""
cleanup() {
  wine_prefix_stop
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT

# A private display for what opens windows (the launcher's start-up failure dialog), before wine's first program:
# the prefix's desktop takes the display it starts with.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x800x24 >"$prefix/xvfb.display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 150); do [[ -s $prefix/xvfb.display ]] && break; sleep 0.1; done
  if [[ -s $prefix/xvfb.display ]]; then
    export DISPLAY=:$(head -n1 "$prefix/xvfb.display")
  else
    kill "$xvfb" 2>/dev/null || true
    xvfb=""
  fi
fi

wine_prefix_start "$prefix" 60-windows

# The launcher package, first, while the prefix is fresh.
launcher_failures=0
check() {  # description, then a command that must succeed
  local description=$1
  shift
  if "$@"; then echo "ok: $description"; else echo "FAILED: $description"; launcher_failures=$((launcher_failures + 1)); fi
}
dist=$build_dir/dist
zip=$dist/varnholt-launcher-0.1.0-windows-x64.zip
if [[ -f $zip ]]; then
  unpacked=$prefix/drive_c/launcher
  mkdir -p "$unpacked"
  check "the zip holds exactly varnholt-launcher.exe and WebView2Loader.dll" python3 - "$zip" "$unpacked" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    names = sorted(archive.namelist())
    archive.extractall(sys.argv[2])
sys.exit(0 if names == ["WebView2Loader.dll", "varnholt-launcher.exe"] else print("zip holds", names) or 1)
PY
  exe=$unpacked/varnholt-launcher.exe
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  check "the launcher is a windowed program (GUI subsystem)" grep -q 'Subsystem.*(Windows GUI)' <<<"$headers"
  # Windows' own DLLs and the WebView2 loader, nothing else (no MinGW runtime DLL may be needed beside it), and no
  # function newer than the oldest Windows supported: a missing import is a loader dialog, not a 101.
  check "the launcher imports only system DLLs and WebView2Loader.dll, nothing newer than Windows 10 1607" \
    python3 tests/windows/check_imports.py <<<"$headers"
  # No WebView2 runtime exists under wine: the launcher must say so in one line and end with 101, not hang.
  # VH_NO_FAILURE_DIALOG: the same text would also wait in a dialog for a user.
  set +e
  VH_NO_FAILURE_DIALOG=1 timeout --kill-after=10 60 "$wine" "$exe" >"$prefix/launcher.out" 2>"$prefix/launcher.err" </dev/null
  status=$?
  set -e
  check "without a WebView2 runtime the launcher ends with 101 (got $status)" test "$status" = 101
  check "... after one line on standard error naming the missing runtime" python3 - "$prefix/launcher.err" <<'PY'
import sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
ok = len(lines) == 1 and lines[0].startswith(
    "varnholt-launcher: running the application failed: the WebView2 runtime is not installed")
sys.exit(0 if ok else print("standard error was:", lines) or 1)
PY
  check "... and its diagnostics log under LOCALAPPDATA says so after the start line" python3 - "$prefix/drive_c/users" <<'PY'
import pathlib, re, sys
logs = list(pathlib.Path(sys.argv[1]).glob("*/AppData/Local/com.varnholt.launcher/logs/launcher.log"))
events = [re.sub(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ", "", line) for line in logs[0].read_text().splitlines()] if logs else []
ok = len(events) == 2 and events[0] == "start Varnholt Launcher 0.1.0 (Windows)" and events[1].startswith(
    "start failed: running the application failed: the WebView2 runtime is not installed")
sys.exit(0 if ok else print("logs:", logs, "events:", events) or 1)
PY
  # A user who double-clicks sees no standard error: the same text and where to get the runtime come in a
  # dialog, and the launcher ends with 101 once it is closed. A dialog needs a display.
  probe=$build_dir/tests/windows/vh-window-probe.exe
  if [[ -n $xvfb && -f $probe ]]; then
    set +e
    timeout --kill-after=10 90 "$wine" "$exe" >/dev/null 2>"$prefix/dialog-launcher.err" </dev/null &
    launcher=$!
    timeout --kill-after=10 80 "$wine" "$probe" "Varnholt Launcher" 60 >"$prefix/dialog.txt" 2>/dev/null
    probe_status=$?
    wait "$launcher"
    status=$?
    set -e
    check "without a runtime a dialog tells the user (probe status $probe_status)" test "$probe_status" = 0
    check "... with the line of standard error and where to get the runtime" python3 - "$prefix/dialog.txt" "$prefix/dialog-launcher.err" <<'PY'
import sys
shown = open(sys.argv[1], encoding="utf-8", errors="replace").read()
line = open(sys.argv[2], encoding="utf-8", errors="replace").read().strip()
ok = line.startswith("varnholt-launcher: running the application failed: the WebView2 runtime is not installed") \
    and line in shown and "https://developer.microsoft.com/microsoft-edge/webview2/" in shown
sys.exit(0 if ok else print("dialog:", repr(shown), "standard error:", repr(line)) or 1)
PY
    check "... and once it is closed the launcher ends with 101 (got $status)" test "$status" = 101
  else
    echo "SKIP the start-up failure dialog check: needs Xvfb and $probe"
  fi
else
  echo "SKIP launcher package checks: no $zip (the WebView2 SDK or MinGW brotli was not available; see the build)"
fi

ctest_status=0
# The engine test (windows_engine) starts its own HTTPS server on 127.0.0.1 beside wine; see
# tests/windows/downloads/with_scenario_server.sh.
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j2 || ctest_status=$?
((launcher_failures == 0)) || echo "$launcher_failures launcher package check(s) failed"
echo "60-windows: ${SECONDS} s"
((ctest_status == 0 && launcher_failures == 0))
