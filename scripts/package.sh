#!/usr/bin/env bash
# Makes the Debian packages vtrtool (the window), vtrctl (the command line), vtrsim (the
# simulator), vtrd (the fleet service) and vtrtool-common (the installation settings they all
# read) from a Release build of their own, without tests, and prints where they are:
#   scripts/package.sh [OUTPUT_DIR]      (default: build-package/debs)
# Install them with: apt-get install ./vtrctl_*.deb ./vtrtool-common_*.deb (apt fetches the
# libraries they depend on).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
vtr_install_packages "${VTR_APP_PACKAGES[@]}" "${VTR_PACKAGING_PACKAGES[@]}"

dir=build-package
out=${1:-$dir/debs}
vtr_build "$dir" -DCMAKE_BUILD_TYPE=Release -DVTR_BUILD_TESTS=OFF -DVTR_BUILD_BENCH=OFF
mkdir -p "$out"
rm -f "$out"/vtrtool_*.deb "$out"/vtrctl_*.deb "$out"/vtrsim_*.deb "$out"/vtrd_*.deb \
    "$out"/vtrtool-common_*.deb
cpack --config "$dir/CPackConfig.cmake" -B "$out" >"$dir/cpack.log" 2>&1 || {
    cat "$dir/cpack.log" >&2
    exit 1
}
rm -rf "$out/_CPack_Packages"
out=$(cd "$out" && pwd)
echo "Packages in $out:"
for deb in "$out"/*.deb; do
    echo "  $(basename "$deb")  ($(dpkg-deb -f "$deb" Depends))"
done
