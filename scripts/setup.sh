#!/usr/bin/env bash
# Installs everything the launcher and its tests need on Debian 12 (Debian packages, then the page's npm
# packages). Idempotent: installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libbrotli-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libdeflate-dev
  # tests and tools
  googletest libgtest-dev xvfb openbox imagemagick xdotool wmctrl x11-utils webkit2gtk-driver
  chromium fonts-noto-color-emoji p7zip-full libarchive-tools zstd python3 openssl ca-certificates curl
  clang libclang-rt-14-dev
  # Windows cross build
  g++-mingw-w64-x86-64 wine64 libz-mingw-w64-dev nsis
  # page
  nodejs npm
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
# A machine that ships its own Node.js (with npm) needs neither Debian package.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for package in "${missing[@]}"; do [[ $package == nodejs || $package == npm ]] || filtered+=("$package"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) == 0 ]] || sudo=sudo
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows launcher's WebView2 SDK comes from NuGet through the .NET SDK (scripts/webview2-sdk.sh), which
# Debian does not package: the machine brings it. Without it the Windows build leaves the launcher out.
command -v dotnet >/dev/null ||
  echo "setup: no dotnet on PATH: the Windows build cannot restore the WebView2 SDK and will leave the launcher out"

# npm ci only when the lock file changed since the last install.
if [[ ! -f ui/node_modules/.package-lock.json || ui/package-lock.json -nt ui/node_modules/.package-lock.json ]]; then
  (cd ui && npm ci --no-audit --no-fund)
fi

# --- PowerShell 7 for the script tests (a dotnet tool in a cache folder), when the .NET SDK is present.
if command -v dotnet >/dev/null; then
  scripts/powershell-tool.sh >/dev/null
else
  echo "setup: no .NET SDK: the PowerShell script tests will skip"
fi
