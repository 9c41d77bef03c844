#!/usr/bin/env bash
# Builds the end-to-end test variant into build-e2e/: the page made for a stand-in on a port of its own
# (chosen now, free at this moment, or VH_E2E_PORT), stored in the automation launcher. Then
# `ctest --test-dir build-e2e -L window` runs the window tests against that stand-in port.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VH_E2E_BUILD_DIR:-build-e2e}
port=${VH_E2E_PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
origin="https://127.0.0.1:$port"
mkdir -p "$build_dir"
page_dir=$(cd "$build_dir" && pwd)/page
[[ -d ui/node_modules ]] || (cd ui && npm ci --silent)
(cd ui && VH_SITE_ORIGIN=$origin npx vite build --logLevel warn --outDir "$page_dir" --emptyOutDir)
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TEST_BUILD=ON \
  -DVH_PAGE_DIST="$page_dir" -DVH_E2E_SITE_ORIGIN="$origin" >/dev/null
cmake --build "$build_dir" -j "${VH_BUILD_JOBS:-2}" --target varnholt-launcher-automation varnholt-launcher varnholt-games vh-startup-reference vh-ui-reference
echo "$origin" >"$build_dir/site-origin"
echo "end-to-end variant in $build_dir for the stand-in at $origin"
