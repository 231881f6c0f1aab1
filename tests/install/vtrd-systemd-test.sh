#!/usr/bin/env bash
# Runs the vtrd package under systemd: a minimal Debian root (debootstrap) with the packages
# vtrd, vtrctl, vtrsim and vtrtool-common installed by dpkg is booted with systemd-nspawn, its
# own network namespace holding loopback only. Inside, a check unit drives the service as an
# administrator would and reports back (vtrd-check.sh):
#   vtrd-systemd-test.sh BUILD_DIR VERSION
# The root is made once and kept as BUILD_DIR/vtrd-root/bookworm-HASH.tar (HASH: of the Debian
# packages it holds, so new dependencies make a new one); making it downloads them from the
# Debian mirror apt is configured with. Needs root, debootstrap, systemd-container and openssl
# (a certificate for the check of TLS); exits 77 (skipped) without them.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR VERSION" >&2
    exit 2
fi
build=$(cd "$1" && pwd) version=$2
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not root: systemd-nspawn and debootstrap need root"
for tool in debootstrap systemd-nspawn cpack openssl; do
    command -v "$tool" >/dev/null || skip "$tool is missing (run ./test.sh to install it)"
done

started=$(date +%s)
scratch=$(mktemp -d "${TMPDIR:-/var/tmp}/vtrd-systemd-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/debs" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
debs=()
for package in vtrd vtrctl vtrsim vtrtool-common; do
    [ "$package" = vtrtool-common ] && deb_arch=all || deb_arch=$arch
    deb=$scratch/debs/${package}_${version}_${deb_arch}.deb
    [ -f "$deb" ] || { echo "FAIL: no package $deb" >&2; exit 1; }
    debs+=("$deb")
done

# The root holds systemd, curl and man-db (for the unit's Documentation=) and every package ours
# depend on (the first of alternatives), so that dpkg -i needs nothing more.
dependencies=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Depends; done |
    tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/ //g' | grep -Ev '^(vtrtool-common)?$')
include=$(printf '%s\n' systemd systemd-sysv dbus curl man-db "$dependencies" | sort -u | paste -sd, -)
cache=$build/vtrd-root/bookworm-$(printf '%s' "$include" | sha256sum | cut -c1-16).tar
if [ ! -f "$cache" ]; then
    # The Debian mirror of apt's sources, as apt-cache policy names it.
    mirror=$(apt-cache policy | awk '$2 ~ /^https?:\/\// && $3 ~ /^bookworm\/main/ { print $2; exit }')
    [ -n "$mirror" ] || skip "apt has no source for bookworm main: cannot make the root"
    echo "Making the root with debootstrap from $mirror (once; kept as $cache)"
    made=$(date +%s)
    if ! timeout 600 debootstrap --variant=minbase --include="$include" bookworm \
        "$scratch/bootstrap" "$mirror" >"$scratch/debootstrap.log" 2>&1; then
        tail -n 20 "$scratch/debootstrap.log" >&2
        skip "debootstrap failed (no mirror reachable?)"
    fi
    mkdir -p "$(dirname "$cache")"
    rm -f "$(dirname "$cache")"/bookworm-*.tar
    tar -C "$scratch/bootstrap" -cf "$cache.tmp" . && mv "$cache.tmp" "$cache"
    rm -rf "$scratch/bootstrap"
    echo "The root took $(($(date +%s) - made)) s to make"
fi

root=$scratch/root
mkdir "$root"
tar -C "$root" -xf "$cache"
cp "${debs[@]}" "$root/tmp/"
# No systemd runs in the chroot: postinst makes the user and enables the unit, starting nothing.
if ! chroot "$root" sh -c 'dpkg -i /tmp/*.deb' >"$scratch/dpkg.log" 2>&1; then
    cat "$scratch/dpkg.log" >&2
    echo "FAIL: dpkg -i of the packages" >&2
    exit 1
fi
rm -f "$root"/tmp/*.deb
# The check installs it again, as an upgrade does.
cp "${debs[0]}" "$root/root/vtrd.deb"
# A certificate for 127.0.0.1, for the check of TLS.
mkdir -m 0700 "$root/root/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$root/root/tls/vtrd.key" -out "$root/root/tls/vtrd.crt" >"$scratch/openssl.log" 2>&1 || {
    cat "$scratch/openssl.log" >&2
    echo "FAIL: openssl could not make a certificate" >&2
    exit 1
}

# The check, run once the system is up; it powers the container off when done.
install -m 0755 "$here/vtrd-check.sh" "$root/usr/local/sbin/vtrd-check"
cat >"$root/etc/systemd/system/vtrd-check.service" <<'EOF'
[Unit]
Description=Check of vtrd under systemd
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/vtrd-check
ExecStopPost=/bin/systemctl poweroff --no-block
StandardOutput=journal+console
StandardError=journal+console
TimeoutStartSec=240

[Install]
WantedBy=multi-user.target
EOF
ln -s /etc/systemd/system/vtrd-check.service \
    "$root/etc/systemd/system/multi-user.target.wants/vtrd-check.service"

# --private-network: the container sees loopback only. --register=no --keep-unit: no machined
# or system bus is asked, so the host need not run systemd.
status=0
timeout 300 systemd-nspawn --quiet --directory="$root" --private-network --register=no \
    --keep-unit --boot --machine="vtrd-test-$$" </dev/null >"$scratch/console.log" 2>&1 || status=$?
# The check's own lines (it prints "vtrd-check: ..."), and the whole boot when it failed.
grep -a 'vtrd-check: ' "$scratch/console.log" | sed 's/^.*vtrd-check: /  /' || true
result=$(cat "$root/vtrd-check.result" 2>/dev/null || echo "no result")
# A container that never came as far as the check is this machine's limit, not vtrd's.
if [ "$status" -ne 0 ] && ! grep -aq 'vtrd-check: ' "$scratch/console.log"; then
    tail -n 20 "$scratch/console.log"
    skip "systemd-nspawn could not boot the container here (status $status)"
fi
if [ "$result" != ok ]; then
    [ "$status" -eq 0 ] || echo "systemd-nspawn ended with $status" >&2
    echo "--- console of the container" >&2
    tail -n 80 "$scratch/console.log" >&2
    echo "FAIL: vtrd under systemd: $result" >&2
    exit 1
fi
echo "vtrd $version ran under systemd in a container ($(($(date +%s) - started)) s)"
