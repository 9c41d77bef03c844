#!/usr/bin/env bash
# Real-window tests: the automation build under Xvfb + openbox, driven by WebKitWebDriver.
set -euo pipefail
cd "$(dirname "$0")/../.."
ctest --test-dir "${VH_BUILD_DIR:-build}" --output-on-failure -L window
