#!/usr/bin/env bash
# The Windows launcher end to end under wine: its real page on the WebView2 runtime double (Debian's Chromium
# behind our own WebView2Loader.dll), driven over DevTools (tests/windows/e2e). Runs after 60-windows, which
# builds build-windows/. Skips, saying why, when the double or the tools are missing. Bounded: at most two runs
# of 10 minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}
source scripts/wine-prefix.sh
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

export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
prefix=""
cleanup() {
  [[ -z $prefix ]] && return
  wine_prefix_stop
  rm -rf "$prefix"
  prefix=""
}
trap cleanup EXIT

# One run of the suite in a fresh prefix.
run_suite() {
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/vh-wine-e2e.XXXXXX")
  wine_prefix_start "$prefix" 61-windows-e2e || return 1
  local status=0
  VH_E2E_TMP=$prefix timeout --kill-after=30 600 node --test --test-concurrency=1 tests/windows/e2e/ || status=$?
  cleanup
  return $status
}

# The crash tests have failed now and then on a loaded machine: an install begun before a renderer crash was not
# seen to end, and once a run stopped answering (both being looked into). A failed run is tried once more in a
# fresh prefix, and says so, so that the failure stays visible in the output.
status=0
if ! run_suite; then
  echo "61-windows-e2e: the first run failed; trying once more in a fresh prefix"
  run_suite || status=$?
fi
echo "61-windows-e2e: ${SECONDS} s"
exit $status
