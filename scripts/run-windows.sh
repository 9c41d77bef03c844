#!/usr/bin/env bash
# Runs the Windows launcher under wine against the local service stand-in, with the WebView2 runtime double
# (tests/windows/webview2-double: Debian's Chromium behind the WebView2 interfaces). The Windows twin of run.sh:
# build, development CA, stand-in on https://localhost:8443 (wine's WinHTTP matches certificate names by DNS name
# only), then build-windows/dist/varnholt-launcher.exe, copied beside the double, under wine on the display.
# Once the page is shown it prints the browser's DevTools address on a line of its own, for a person (open it
# in a Chromium at chrome://inspect) or any DevTools or WebDriver client.
#
#   scripts/run-windows.sh
#   VH_DEVTOOLS_PORT=9333 scripts/run-windows.sh     the DevTools port (default 9222)
#   VH_RUN_NO_BUILD=1 ...                            skip set-up and builds
#   WINEPREFIX=dir ...                               the wine prefix (default ~/.local/share/varnholt/wine)
# Without DISPLAY it starts its own Xvfb. The stand-in's state: VH_STANDIN_STATE (tools/standin/.state-windows).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/launcher-page.sh

if [[ -z ${VH_RUN_NO_BUILD:-} ]]; then
  scripts/setup.sh
  scripts/build-windows.sh
fi
ca_dir=$(scripts/test-ca.sh ensure)
# Chromium on Linux does not read the host's store: the double has it trust the development CA by its key hash.
export VH_WEBVIEW2_DOUBLE_TRUST=$(openssl x509 -in "$ca_dir/ca.crt" -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64)

build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}
shipped=$build_dir/dist/varnholt-launcher.exe
double=$build_dir/windows-e2e/WebView2Loader.dll
for file in "$shipped" "$double"; do
  if [[ ! -f $file ]]; then
    echo "run-windows: $file is missing: scripts/build-windows.sh did not build it (needs the WebView2 SDK, MinGW, brotli)" >&2
    exit 1
  fi
done
devtools_port=${VH_DEVTOOLS_PORT:-9222}
export VH_DEVTOOLS_PORT=$devtools_port

wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver64
export WINEPREFIX=${WINEPREFIX:-$HOME/.local/share/varnholt/wine} WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

pids=()
launcher_pid=""
cleanup() {
  # The window closed as a user closes it, so the double ends its browser too.
  if [[ -n $launcher_pid ]] && kill -0 "$launcher_pid" 2>/dev/null; then
    timeout 30 "$wine" taskkill /im varnholt-launcher.exe >/dev/null 2>&1 || true
    for _ in $(seq 1 150); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.2; done
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ -z ${DISPLAY:-} ]]; then
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"/tmp/vh-run-windows-display.$$" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do [[ -s /tmp/vh-run-windows-display.$$ ]] && break; sleep 0.1; done
  export DISPLAY=:$(head -n1 "/tmp/vh-run-windows-display.$$")
  rm -f "/tmp/vh-run-windows-display.$$"
  echo "Display: $DISPLAY (Xvfb)"
fi
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "run-windows: making the wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 180 "$wine" wineboot --init >/dev/null 2>&1
fi

state_dir=${VH_STANDIN_STATE:-tools/standin/.state-windows}
log=$state_dir/standin.log
mkdir -p "$state_dir"
node tools/standin/server.mjs --port "${VH_STANDIN_PORT:-8443}" --host localhost --state "$state_dir" \
  --allow-origin http://varnholt.localhost >"$log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  if [[ -s $log ]] && head -n1 "$log" | grep -q '"port"'; then break; fi
  sleep 0.1
done
if ! head -n1 "$log" | grep -q '"port"'; then
  echo "run-windows: the service stand-in did not start (is port ${VH_STANDIN_PORT:-8443} taken?); see $log" >&2
  exit 1
fi
echo "Service stand-in: https://localhost:${VH_STANDIN_PORT:-8443} (development tool); log: $log"

# The shipped program, copied beside the double: dist/ itself never holds the double.
run_dir=$build_dir/windows-e2e
cp "$shipped" "$run_dir/varnholt-launcher.exe"
"$wine" "$run_dir/varnholt-launcher.exe" &
launcher_pid=$!
pids+=($launcher_pid)

if ! wait_for_launcher_page "$launcher_pid" "$devtools_port" 600; then
  echo "run-windows: the launcher did not show its page (set VH_WEBVIEW2_DOUBLE_LOG=/tmp/double.log to see why)" >&2
  exit 1
fi
echo "http://127.0.0.1:$devtools_port"
set +e
wait "$launcher_pid"
status=$?
set -e
exit "$status"
