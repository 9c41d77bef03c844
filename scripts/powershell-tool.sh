#!/usr/bin/env bash
# Installs PowerShell 7 (the dotnet global tool "PowerShell", pinned) into a cache folder of the build's own
# and prints the path of its pwsh. The tests run the launcher's generated scripts through it; nothing of it
# is committed or shipped. Needs the .NET SDK; does nothing when the pinned version is already there.
set -euo pipefail
version=7.6.9
dir=${VH_POWERSHELL_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/varnholt/powershell-$version}
if [[ ! -x $dir/pwsh ]]; then
  command -v dotnet >/dev/null || { echo "powershell-tool: the .NET SDK (dotnet) is missing" >&2; exit 1; }
  mkdir -p "$dir"
  dotnet tool install PowerShell --version "$version" --tool-path "$dir" >&2
fi
echo "$dir/pwsh"
