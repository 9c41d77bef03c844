#!/usr/bin/env bash
# Runs a Windows test program under wine (scripts/wine-run.sh) beside the download tests' scenario server.
#
#   with_scenario_server.sh SOURCE_DIR CERT_DIR ZIP_FIXTURES ECHO_HELPER PROGRAM [ARGS...]
#
# The server serves, under /file/, the ZIP fixtures (and their expected tree), the echo helper as the
# installer stand-in setup.exe, and launchable.zip (the echo helper as Bin/Game.exe). The program learns the
# port, the request log and that folder from VH_SCENARIO_PORT, VH_SCENARIO_LOG and VH_SCENARIO_FILES.
# WinHTTP under wine trusts the roots of the build machine's certificate bundle and checks the name against
# the certificate's DNS names only: the CA goes into that bundle (scripts/test-ca.sh) and the tests connect
# to "localhost".
set -euo pipefail
source_dir=$1 cert_dir=$2 zip_fixtures=$3 echo_helper=$4
shift 4

flock "$cert_dir.lock" "$source_dir/scripts/test-ca.sh" server-cert "$cert_dir" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/vh-scenario.XXXXXX")
server=""
cleanup() {
  [[ -z $server ]] || { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

files=$work/files
mkdir -p "$files"
cp "$zip_fixtures"/*.zip "$files/"
cp -r "$zip_fixtures/expected" "$files/expected"
cp "$echo_helper" "$files/setup.exe"
python3 - "$echo_helper" "$files/launchable.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[2], "w") as archive:
    archive.write(sys.argv[1], "Bin/Game.exe", zipfile.ZIP_LZMA)
PY

python3 "$source_dir/tests/host/net/scenario_server.py" "$cert_dir" "$work/log" "$files" >"$work/port" &
server=$!
for _ in $(seq 300); do
  [[ -s $work/port ]] && break
  kill -0 "$server" 2>/dev/null || { echo "scenario server did not start" >&2; exit 1; }
  sleep 0.1
done
port=$(head -n1 "$work/port")
[[ -n $port ]] || { echo "scenario server did not name its port" >&2; exit 1; }

export VH_SCENARIO_PORT=$port VH_SCENARIO_LOG=$work/log VH_SCENARIO_FILES=$files
"$source_dir/scripts/wine-run.sh" "$@"
