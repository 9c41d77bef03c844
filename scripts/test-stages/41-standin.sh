#!/usr/bin/env bash
# Service stand-in tests (node's test runner): sessions, CORS, catalogue, uploads, demo archives.
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test tools/standin/test/*.test.mjs
