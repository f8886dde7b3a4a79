#!/usr/bin/env bash
# The main job: builds the collector and runs one collection pass in a
# throw-away installation (its own settings directory and install folder),
# then prints the day log it wrote.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/setup.sh
scripts/build.sh build

demo=$(mktemp -d /tmp/gannet-demo-XXXXXX)
mkdir -p "$demo/install" "$demo/home"
cp build/collector/gannet "$demo/install/gannet"
export GANNET_HOME="$demo/home"

# One account, so that the pass has something to queue.
cat >"$GANNET_HOME/machine.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Larchmont Software Ltd\Gannet\Parameters]
"PoolThreads"=dword:00000002
"Logging"=dword:00000107

[HKEY_LOCAL_MACHINE\Software\Larchmont Software Ltd\Gannet\Collection0]
"Server"="127.0.0.1:1110"
REG

echo "== running $demo/install/gannet (GANNET_HOME=$GANNET_HOME)"
"$demo/install/gannet"
echo "== exit status $?"
echo "== day log"
cat "$demo"/install/log/GN*.log
echo "== settings after the run"
cat "$GANNET_HOME/machine.reg"
