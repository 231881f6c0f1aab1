# shellcheck shell=bash
# Shared part of `run.sh --demo` and scripts/demo-devices.sh: three simulated power bars on
# loopback, the settings file that points VtrTool and vtrctl at them, and the demo's own device
# list that holds them with their login. Source it after scripts/setup.sh, from the top of the tree.

# The build to use; developers may point it at a build directory of their own.
VTR_DEMO_BUILD=${VTR_BUILD_DIR:-$VTR_APP_BUILD}
# The build folder as an absolute path; VTR_BUILD_DIR may be either.
case $VTR_DEMO_BUILD in
/*) VTR_DEMO_ROOT=$VTR_DEMO_BUILD ;;
*) VTR_DEMO_ROOT="$PWD/$VTR_DEMO_BUILD" ;;
esac
VTR_DEMO_DIR="$VTR_DEMO_ROOT/demo"
VTR_DEMO_SETTINGS="$VTR_DEMO_DIR/vtrtool-demo.ini"
VTR_DEMO_STORE="$VTR_DEMO_DIR/VtrList.vtrData"
VTR_DEMO_SIM_LOG="$VTR_DEMO_DIR/vtrsim.log"
VTR_DEMO_LOCK="$VTR_DEMO_DIR/demo.lock"
VTR_DEMO_VTRCTL="$VTR_DEMO_ROOT/tools/vtrctl/vtrctl"
VTR_DEMO_SIM_PID=

# Builds the given targets of the demo's build. A new build-app/ gets no tests; a folder of the
# developer's own is configured as test.sh would, so it can serve test.sh later.
vtr_demo_build() {
    if [ "$VTR_DEMO_BUILD" = "$VTR_APP_BUILD" ]; then
        vtr_build "$VTR_DEMO_BUILD" "${VTR_APP_OPTIONS[@]}" -- "$@"
    else
        vtr_build "$VTR_DEMO_BUILD" -- "$@"
    fi
}

# One demo per demo folder: a second one would empty the first one's log and find its ports
# taken. The lock is held by this shell and the programs it starts, and goes with the last of
# them, however they end.
vtr_demo_lock() {
    mkdir -p "$VTR_DEMO_DIR"
    exec {VTR_DEMO_LOCK_FD}>>"$VTR_DEMO_LOCK"
    if ! flock -n "$VTR_DEMO_LOCK_FD"; then
        echo "A demo is running already:" >&2
        sed 's/^/  /' "$VTR_DEMO_LOCK" >&2
        echo "Its simulated devices and log are in $VTR_DEMO_DIR; use them from another terminal" >&2
        echo "(README, Demo), or close that demo first." >&2
        exit 1
    fi
    echo "demo: process $$, started $(date '+%Y-%m-%d %H:%M:%S')" >"$VTR_DEMO_LOCK"
}

# Ports of their own, so the demo never meets real devices on the standard ports and the
# discovery hello stays on loopback instead of the LAN broadcast.
vtr_demo_write_settings() {
    mkdir -p "$VTR_DEMO_DIR"
    # A settings file the user has edited is kept as it is.
    [ -f "$VTR_DEMO_SETTINGS" ] && return 0
    cat >"$VTR_DEMO_SETTINGS" <<'EOF'
; Settings of the VtrTool demo: three simulated devices on loopback.
; Delete this file to get the original values back at the next start of the demo.
[vtrtool]
devicePort = 23131
discoveryAddress = 127.255.255.255
discoveryPort = 29191
exchangeTimeoutMs = 3000
; The first user of every simulated device; the demo prints them at start.
templateAdminName = admin
templateAdminPassword = setup
; The user name commands use when none is given.
defaultUserName = admin
; The demo's own device list, beside this file, whatever the working folder.
deviceListPath = VtrList.vtrData
EOF
}

# The value of KEY in the demo settings file, without quotes; DEFAULT when the file lacks it.
vtr_demo_setting() {
    local key=$1 default=$2 value
    value=$(awk -F= -v key="$key" '
        /^[ \t]*\[/ { section = $0; gsub(/[ \t\[\]]/, "", section); next }
        /^[ \t]*[;#]/ { next }
        section == "vtrtool" {
            k = $1; gsub(/^[ \t]+|[ \t]+$/, "", k)
            if (k == key) {
                v = substr($0, index($0, "=") + 1); gsub(/^[ \t]+|[ \t]+$/, "", v)
                if (v ~ /^".*"$/) v = substr(v, 2, length(v) - 2)
                print v; exit
            }
        }' "$VTR_DEMO_SETTINGS")
    echo "${value:-$default}"
}

# Starts vtrsim in the background and waits (at most 15 s) until every device listens.
vtr_demo_start_devices() {
    local sim="$VTR_DEMO_ROOT/tools/vtrsim/vtrsim" waited=0
    : >"$VTR_DEMO_SIM_LOG"
    "$sim" --settings "$VTR_DEMO_SETTINGS" \
        --device "address=127.0.0.2,model=Vtr-2U20-M,name=Rack 2,on=1256" \
        --device "address=127.0.0.3,model=Vtr-U15,name=Lab Bench,outlets=1234,on=1" \
        --device "address=127.0.0.4,model=Vtr-E20,name=Rack 1,outlets=123456,on=123456" \
        >"$VTR_DEMO_SIM_LOG" 2>&1 &
    VTR_DEMO_SIM_PID=$!
    echo "simulator: process $VTR_DEMO_SIM_PID" >>"$VTR_DEMO_LOCK"
    trap vtr_demo_stop_devices EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    while [ "$waited" -lt 150 ]; do
        grep -q '^vtrsim ready:' "$VTR_DEMO_SIM_LOG" && return 0
        if ! kill -0 "$VTR_DEMO_SIM_PID" 2>/dev/null; then
            VTR_DEMO_SIM_PID=
            echo "The simulated devices did not start (are their ports taken, by a demo of" >&2
            echo "another build folder?):" >&2
            cat "$VTR_DEMO_SIM_LOG" >&2
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    echo "The simulated devices did not report ready within 15 s; see $VTR_DEMO_SIM_LOG" >&2
    exit 1
}

# vtrctl with the demo's settings and device list, run in the demo folder.
vtr_demo_vtrctl() {
    (cd "$VTR_DEMO_DIR" && "$VTR_DEMO_VTRCTL" --settings "$VTR_DEMO_SETTINGS" "$@" \
        --store "$VTR_DEMO_STORE")
}

# "yes|NAME" or "no|NAME" for the device list's entry at ADDRESS (whether it holds a user name
# and password), nothing when there is none; read from "vtrctl devices list --json", whose
# entries list their keys in order: address, credentialsSaved, ..., name.
vtr_demo_stored_entry() {
    vtr_demo_vtrctl devices list --json | awk -v address="$1" '
        /"address":/ { here = index($0, "\"" address "\"") > 0 }
        /"credentialsSaved":/ { saved = ($0 ~ /true/) ? "yes" : "no" }
        /"name":/ && here {
            name = $0; sub(/^[^:]*: "/, "", name); sub(/",?[ \t]*$/, "", name)
            print saved "|" name; here = 0
        }'
}

# Records the simulated bars in the demo's device list with the demo administrator's login saved
# (vtrctl devices add --save-password), so that VtrTool logs in as soon as a bar is selected and
# vtrctl knows them by name. A bar the list holds with a login already is left as it is; one an
# older demo recorded without it is recorded again. The password reaches vtrctl through its
# environment, never its command line.
vtr_demo_add_devices() {
    local user password bar address name entry output
    user=$(vtr_demo_setting templateAdminName admin)
    password=$(vtr_demo_setting templateAdminPassword setup)
    for bar in "127.0.0.2|Rack 2" "127.0.0.3|Lab Bench" "127.0.0.4|Rack 1"; do
        address=${bar%%|*}
        name=${bar#*|}
        entry=$(vtr_demo_stored_entry "$address") || entry=
        if [ "${entry%%|*}" = yes ]; then
            echo "\"${entry#*|}\" ($address) is in the demo's device list with its login."
            continue
        fi
        if [ -n "$entry" ]; then
            vtr_demo_vtrctl devices remove "${entry#*|}" >/dev/null || true
        fi
        if ! output=$(VTR_PASSWORD=$password vtr_demo_vtrctl devices add "$name" "$address" \
            -u "$user" --save-password 2>&1); then
            echo "\"$name\" ($address) could not be recorded with its login; VtrTool will ask" >&2
            echo "for it:" >&2
            echo "$output" >&2
            continue
        fi
        echo "$output"
    done
}

# Stops the simulator this script started, and only that process.
vtr_demo_stop_devices() {
    [ -n "$VTR_DEMO_SIM_PID" ] || return 0
    kill -TERM "$VTR_DEMO_SIM_PID" 2>/dev/null || true
    wait "$VTR_DEMO_SIM_PID" 2>/dev/null || true
    VTR_DEMO_SIM_PID=
    echo "Simulated devices stopped." >&2
}

vtr_demo_print_guide() {
    local user password port
    user=$(vtr_demo_setting templateAdminName admin)
    password=$(vtr_demo_setting templateAdminPassword setup)
    port=$(vtr_demo_setting devicePort 13131)
    cat <<EOF

VtrTool demo: three simulated power bars on loopback, TCP port $port
  127.0.0.2  "Rack 2"     Vtr-2U20-M  two inputs, outlets 1-8
  127.0.0.3  "Lab Bench"  Vtr-U15     one input, outlets 1-4
  127.0.0.4  "Rack 1"     Vtr-E20     one input, outlets 1-6
User name: $user   Password: $password   (the demo devices' administrator)
Settings file: $VTR_DEMO_SETTINGS
Device list:   $VTR_DEMO_STORE
Simulator log: $VTR_DEMO_SIM_LOG

Try the command line against the same devices, in another terminal (the demo folder
keeps the demo's device list apart from yours; names work as addresses, and the
login saved with each bar serves every command):
  cd $VTR_DEMO_DIR
  alias vtrctl='$VTR_DEMO_VTRCTL --settings $VTR_DEMO_SETTINGS'
  vtrctl devices list
  vtrctl status "Rack 2" "Lab Bench" "Rack 1"
  vtrctl status "Rack 2" --json
  vtrctl off "Rack 2" --outlets 1,2 --wait
  vtrctl cycle "Lab Bench" --outlets all --wait
  vtrctl download "Rack 2" -o rack2.vtrcfg
  vtrctl upload "Rack 2" rack2.vtrcfg --changed
  vtrctl reboot "Rack 1"
  vtrctl discover

EOF
}
