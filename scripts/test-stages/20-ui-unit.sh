#!/usr/bin/env bash
# Page unit tests (Vitest).
set -euo pipefail
cd "$(dirname "$0")/../../ui"
npx vitest run
