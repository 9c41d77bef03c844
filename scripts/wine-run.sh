#!/usr/bin/env bash
# Runs one Windows program under wine64 for ctest (the cross build's emulator), with a bounded run time.
# The caller owns the wine prefix: WINEPREFIX must name a prefix it created (scripts/test-stages/60-windows.sh).
set -uo pipefail
if [[ -z ${WINEPREFIX:-} ]]; then
  echo "wine-run.sh: WINEPREFIX is not set; run the Windows tests through scripts/test-stages/60-windows.sh" >&2
  exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
# Wine starts its own services (rpcss, plugplay, ...) on demand from whichever program needs them first, and
# they keep that program's output open for as long as they live: ctest would wait for them. Their copy goes to
# a file instead, shown once the program itself has ended.
output=$(mktemp "${TMPDIR:-/tmp}/vh-wine-run.XXXXXX")
trap 'rm -f "$output"' EXIT
timeout --kill-after=10 "${VH_WINE_TIMEOUT:-300}" "$wine" "$@" >"$output" 2>&1 </dev/null
status=$?
cat "$output"
exit $status
