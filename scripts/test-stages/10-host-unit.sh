#!/usr/bin/env bash
# Host unit tests (everything but the real-window tests).
set -euo pipefail
cd "$(dirname "$0")/../.."
ctest --test-dir "${VH_BUILD_DIR:-build}" --output-on-failure -LE window -j2
