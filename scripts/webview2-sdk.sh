#!/usr/bin/env bash
# Restores the WebView2 SDK package (headers, WebView2Loader.dll) from NuGet into a cache outside the sources and
# prints the package's folder. The SDK is never committed; the Windows build finds it through this script.
#
#   scripts/webview2-sdk.sh            restore (once) and print the package folder
#   VH_WEBVIEW2_VERSION=1.0.x.y ...    another pinned version
#   VH_CACHE_DIR=dir ...               another cache (default ~/.cache/varnholt)
#
# On failure: one line on standard error saying why, exit status 1.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
version=${VH_WEBVIEW2_VERSION:-1.0.4314.35}
cache=${VH_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/varnholt}
packages=$cache/nuget
package=$packages/microsoft.web.webview2/$version

complete() {
  [[ -f $package/build/native/include/WebView2.h && -f $package/build/native/x64/WebView2Loader.dll &&
     -f $package/build/native/x64/WebView2Loader.dll.lib ]]
}

if ! complete; then
  if ! command -v dotnet >/dev/null; then
    echo "webview2-sdk: no dotnet on PATH: cannot restore Microsoft.Web.WebView2 $version" >&2
    exit 1
  fi
  work=$cache/webview2-restore
  mkdir -p "$work"
  cp "$source_dir/cmake/webview2-sdk/webview2-sdk.csproj" "$work/"
  log=$work/restore.log
  # No first-run banner or telemetry; the restore itself is quiet unless it fails.
  if ! DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
      dotnet restore "$work/webview2-sdk.csproj" --packages "$packages" -p:VhWebView2Version="$version" \
      >"$log" 2>&1; then
    reason=$(grep -m1 -E 'error|Unable' "$log" || tail -n1 "$log")
    echo "webview2-sdk: restoring Microsoft.Web.WebView2 $version failed: ${reason//$'\n'/ }" >&2
    exit 1
  fi
  if ! complete; then
    echo "webview2-sdk: Microsoft.Web.WebView2 $version restored without build/native (headers, x64 loader)" >&2
    exit 1
  fi
fi
echo "$package"
