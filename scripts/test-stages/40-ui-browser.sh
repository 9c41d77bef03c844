#!/usr/bin/env bash
# Page browser tests (Playwright driving the system's Chromium against the service stand-in).
set -euo pipefail
cd "$(dirname "$0")/../../ui"
node tests/browser/run.mjs
