#!/usr/bin/env bash
# The service stand-in's social side: social and chat endpoints and the real-time hub (node:test).
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test tools/standin/test/hub.test.mjs tools/standin/test/social.test.mjs
