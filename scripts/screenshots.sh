#!/usr/bin/env bash
# Saves pictures of the main window in its Connect, Control and Setup views to docs/, against
# simulated devices on loopback (an eight-outlet, two-input bar among them), on a virtual X
# display.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
vtr_install_packages

BUILD=${VTR_SCREENSHOT_BUILD:-build}
vtr_build "$BUILD"

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/vtrtool.ini" <<INI
[vtrtool]
devicePort = 31731
discoveryAddress = 127.0.0.1
discoveryPort = 31791
exchangeTimeoutMs = 3000
INI
export VTRTOOL_SETTINGS="$work/vtrtool.ini"

"$BUILD/tools/vtrsim/vtrsim" --discovery-address 127.0.0.1 \
    --device "address=127.0.0.2,model=Vtr-2E20,name=Rack A,on=1357,load=1.4" \
    --device "address=127.0.0.3,model=Vtr-U15,name=Lab bench,outlets=1234" \
    --device "address=127.0.0.4,model=Vtr-2U20-M,name=Server room" \
    >"$work/vtrsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 150); do
    grep -q '^vtrsim ready:' "$work/vtrsim.log" && break
    sleep 0.1
done
grep -q '^vtrsim ready:' "$work/vtrsim.log" || { cat "$work/vtrsim.log" >&2; exit 1; }

mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" \
    "$BUILD/tests/gui_screenshots" --out docs --device "Rack A" --user admin --password setup
