#!/usr/bin/env bash
# The Windows launcher end to end under wine: its real page on the WebView2 runtime double (Debian's Chromium
# behind our own WebView2Loader.dll), driven over DevTools (tests/windows/e2e). Runs after 60-windows, which
# builds build-windows/. Skips, saying why, when the double or the tools are missing. Bounded: 15 minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}
wine=$(command -v wine64 || true)
[[ -n $wine || ! -x /usr/lib/wine/wine64 ]] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[[ -n $wineserver || ! -x /usr/lib/wine/wineserver64 ]] || wineserver=/usr/lib/wine/wineserver64
for tool in Xvfb /usr/bin/chromium node; do
  if ! command -v "$tool" >/dev/null; then echo "SKIP 61-windows-e2e: needs $tool (scripts/setup.sh)"; exit 0; fi
done
if [[ -z $wine || -z $wineserver ]]; then echo "SKIP 61-windows-e2e: needs wine64"; exit 0; fi
if [[ ! -f $build_dir/windows-e2e/WebView2Loader.dll || ! -f $build_dir/windows-e2e/varnholt-launcher-e2e.exe ]]; then
  echo "SKIP 61-windows-e2e: no $build_dir/windows-e2e (the Windows build left the launcher out; see 60-windows)"
  exit 0
fi
# The stand-in's certificate must be trusted by wine's WinHTTP (the host's store) and by Chromium.
scripts/test-ca.sh ensure >/dev/null

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vh-wine-e2e.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  timeout 30 "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
timeout 180 "$wine" wineboot --init >/dev/null 2>&1
# One lasting server for the run (see 60-windows.sh).
timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
timeout 30 "$wineserver" -w >/dev/null 2>&1 || true
timeout 30 "$wineserver" -p >/dev/null 2>&1

status=0
VH_E2E_TMP=$prefix timeout --kill-after=30 900 node --test --test-concurrency=1 tests/windows/e2e/ || status=$?
echo "61-windows-e2e: ${SECONDS} s"
exit $status
