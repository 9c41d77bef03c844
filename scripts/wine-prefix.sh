# Sourced by the Windows test stages: finds wine64 and its server, and makes a throwaway prefix that keeps one
# lasting wineserver for the whole stage.
#
#   source scripts/wine-prefix.sh        sets $wine and $wineserver (empty when not installed)
#   wine_prefix_start DIR STAGE          creates the prefix DIR (WINEPREFIX), then starts its lasting server
#   wine_prefix_stop                     ends the server and waits for it (the stage's cleanup)
#
# The caller exports what the prefix must start with (WINEDLLOVERRIDES, DISPLAY, HOME) before the start.

wine=$(command -v wine64 || true)
[[ -n $wine || ! -x /usr/lib/wine/wine64 ]] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[[ -n $wineserver || ! -x /usr/lib/wine/wineserver64 ]] || wineserver=/usr/lib/wine/wineserver64

wine_prefix_stop() {
  [[ -n ${WINEPREFIX:-} ]] || return 0  # before the start: no prefix of ours to stop (never the user's own)
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  timeout 30 "$wineserver" -w >/dev/null 2>&1 || true
}

wine_prefix_start() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win64
  timeout 180 "$wine" wineboot --init >/dev/null 2>&1
  # wineboot leaves its own server behind, one that ends as soon as its last program does; while it lives a
  # second server cannot start, and a program that reaches it as it ends fails with "recvmsg: Connection reset
  # by peer". So that one is ended first, and the lasting one must really start.
  wine_prefix_stop
  if ! timeout 30 "$wineserver" -p >/dev/null 2>&1; then
    echo "$2: could not start a lasting wineserver for $1" >&2
    return 1
  fi
}
