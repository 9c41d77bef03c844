#!/usr/bin/env bash
# Runs the launcher against the local service stand-in: set-up, build, development CA, stand-in on
# https://127.0.0.1:8443 in the background (stopped when the launcher exits), then the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh
scripts/test-ca.sh ensure >/dev/null

state_dir=${VH_STANDIN_STATE:-tools/standin/.state}
log=$state_dir/standin.log
mkdir -p "$state_dir"
node tools/standin/server.mjs --port 8443 --state "$state_dir" >"$log" 2>&1 &
standin_pid=$!
trap 'kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true' EXIT

# Wait (bounded) for the stand-in's first line, which it prints once it listens.
for _ in $(seq 1 100); do
  if [[ -s $log ]] && head -n1 "$log" | grep -q '"port"'; then break; fi
  if ! kill -0 "$standin_pid" 2>/dev/null; then
    echo "run: the service stand-in did not start (is port 8443 taken?):" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! head -n1 "$log" | grep -q '"port"'; then
  echo "run: the service stand-in did not answer in time; see $log" >&2
  exit 1
fi

cat <<'ACCOUNTS'
Service stand-in: https://127.0.0.1:8443 (development tool)
Demo accounts:
  alice@varnholt.test / alice-demo   (owns Nebula Drift, Iron Hollow, Void Courier, Frostline Relay)
  bob@varnholt.test   / bob-demo     (owns Nebula Drift)
  carol@varnholt.test / carol-demo   (no name, empty library)
ACCOUNTS
echo "Stand-in log: $log"

launcher=${VH_BUILD_DIR:-build}/src/app/varnholt-launcher
if [[ ! -x $launcher ]]; then
  echo "run: $launcher is missing: the host build did not produce the launcher (see docs/standin.md to use the stand-in alone)." >&2
  exit 1
fi
"$launcher"
