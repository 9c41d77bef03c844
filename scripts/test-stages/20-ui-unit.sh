#!/usr/bin/env bash
# Page unit tests (Vitest), after the check that no import circle joins the page's modules.
set -euo pipefail
cd "$(dirname "$0")/../../ui"
npm run --silent check:cycles
npx vitest run
