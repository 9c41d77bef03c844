#!/usr/bin/env bash
# Builds the Windows setup program from the packed launcher (resources/windows/setup.nsi, Debian's NSIS):
#
#   scripts/make-windows-setup.sh DIST_DIR ICON   → DIST_DIR/varnholt-launcher-<version>-setup.exe
#
# DIST_DIR holds varnholt-launcher.exe and WebView2Loader.dll; ICON is the launcher's .ico. The product name,
# version, publisher and identifier come from src/app/identity.hpp, the launcher's identity record; the
# executable's version record (resources/windows/launcher.rc) must say the same, or this stops. Without makensis
# it says so in one line and makes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$1
icon=$2

if ! command -v makensis >/dev/null; then
  echo "make-windows-setup: no makensis (apt-get install nsis): the setup program is left out" >&2
  exit 0
fi

identity() {  # constant name → its string value in identity.hpp
  local value
  value=$(sed -n "s/^inline constexpr std::string_view $1 = \"\(.*\)\";$/\1/p" src/app/identity.hpp)
  [[ -n $value ]] || { echo "make-windows-setup: $1 not found in src/app/identity.hpp" >&2; exit 1; }
  printf '%s' "$value"
}
product=$(identity kProductName)
version=$(identity kVersion)
publisher=$(identity kCompanyName)
identifier=$(identity kIdentifier)
package=$(identity kPackageName)
window_class=$(sed -n 's/^constexpr wchar_t kWindowClass\[\] = L"\(.*\)";$/\1/p' src/shell/webview2/main_window.cpp)
[[ -n $window_class ]] || { echo "make-windows-setup: the launcher's window class was not found" >&2; exit 1; }

rc=resources/windows/launcher.rc
for expected in "\"ProductName\", \"$product\"" "\"ProductVersion\", \"$version\"" "\"CompanyName\", \"$publisher\""; do
  grep -qF "$expected" "$rc" || { echo "make-windows-setup: $rc does not say $expected like src/app/identity.hpp" >&2; exit 1; }
done

out=$dist/$package-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 \
  "-DPRODUCT_NAME=$product" "-DVERSION=$version" "-DVERSION_QUAD=$version.0" "-DPUBLISHER=$publisher" \
  "-DIDENTIFIER=$identifier" "-DPACKAGE_NAME=$package" "-DWINDOW_CLASS=$window_class" \
  "-DDIST_DIR=$(realpath "$dist")" "-DICON=$(realpath "$icon")" "-DOUTFILE=$(realpath -m "$out")" \
  resources/windows/setup.nsi
echo "make-windows-setup: $out"
