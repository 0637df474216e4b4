#!/usr/bin/env bash
# Shows a driver at work against the bundled simulators, then ends by itself.
set -euo pipefail
bin=${1:-build/bin}

echo "== gatewaylink against the fake host console =="
echo "   (greeting, log lines, the debug toggle, a unit command, a clean quit)"
"$bin/pnx-host-console" --timeout 15 \
  --send-after-greeting "waitlog driver ready; ccm D; wait 300; ccm D; kv mcmd=ON,addr=12,PkID=7; wait 300; ccm Q" \
  -- "$bin/gatewaylink" IP 127.0.0.1 {port} demo dXNlcjpwYXNz 127.0.0.1 1
