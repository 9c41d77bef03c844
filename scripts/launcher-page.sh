# Sourced by the scripts that run the Windows launcher on the WebView2 runtime double.
#
#   wait_for_launcher_page PID PORT TRIES
#
# Succeeds once the browser behind DevTools port PORT shows the launcher's page: a page target at the page's
# origin whose document has loaded (it has a title). Fails when process PID ends first, or after TRIES looks
# 0.2 s apart.
wait_for_launcher_page() {
  local pid=$1 port=$2 tries=$3 try
  for ((try = 0; try < tries; try++)); do
    kill -0 "$pid" 2>/dev/null || return 1
    if curl -sf "http://127.0.0.1:$port/json/list" 2>/dev/null | python3 -c 'import json, sys
sys.exit(0 if any(t.get("type") == "page" and t.get("url", "").startswith("http://varnholt.localhost/") and t.get("title")
                  for t in json.load(sys.stdin)) else 1)' 2>/dev/null; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}
