#!/usr/bin/env bash
# Shows the controller driver at work against the bundled simulated
# controller and the fake host console, then ends by itself.
set -euo pipefail
bin=${1:-build/bin}

# The simulated controller demands a login, which every request answers.
coproc controller { exec "$bin/pnx-fake-controller" --seconds 30 --basic-login user:pass; }
controller_pid=$controller_PID
exec 3<&"${controller[0]}"
trap 'kill "$controller_pid" 2>/dev/null || true' EXIT
read -r first_line <&3
port=${first_line##*:}
echo "== simulated controller on 127.0.0.1:$port (switches 3 and 4, dimmer 5, thermostat 6, lock 7, blind 8, scene S1) =="
sed -u 's/^/   [controller] /' <&3 &

echo "== gatewaylink against the fake host console: the first poll's announcements, then"
echo "   ON for the porch light (3) and SetValue 60 for the dimmer (5) =="
"$bin/pnx-host-console" --timeout 20 \
  --send-after-greeting "waitlog driver ready; wait 1500; kv mcmd=ON,addr=3,PkID=1; wait 1500; kv mcmd=SetValue,addr=5,Valu=60,PkID=2; wait 1500; ccm Q" \
  -- "$bin/gatewaylink" IP 127.0.0.1 {port} demo dXNlcjpwYXNz 127.0.0.1 "$port"
