#!/usr/bin/env bash
# Builds the page (ui/dist) and the host into build/ (the page is embedded into the launcher by the host build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VH_BUILD_DIR:-build}
(cd ui && npm run build --silent)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "${VH_BUILD_JOBS:-2}"
