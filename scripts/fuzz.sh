#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60), starting from corpora the tree makes.
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR]
# BUILD_DIR (default build-fuzz) is configured with clang, -DVTR_FUZZ=ON, when it is not yet.
# What the fuzzer finds is kept in BUILD_DIR/fuzz-corpus; a crashing input lands in
# BUILD_DIR/fuzz-artifacts and the script exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${2:-build-fuzz}
case $seconds in '' | *[!0-9]*) echo "Usage: scripts/fuzz.sh [SECONDS] [BUILD_DIR]" >&2; exit 2 ;; esac

source scripts/setup.sh
vtr_install_packages "${VTR_FUZZ_PACKAGES[@]}"
if [ ! -f "$dir/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DVTR_FUZZ=ON -DVTR_BUILD_TESTS=OFF \
        -DVTR_BUILD_BENCH=OFF
elif ! grep -q '^VTR_FUZZ:BOOL=ON' "$dir/CMakeCache.txt"; then
    cmake "$dir" -DVTR_FUZZ=ON
fi
cmake --build "$dir" -j "$(nproc)" --target fuzz_all

corpus="$dir/fuzz-corpus"
artifacts="$dir/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
"$dir/fuzz/fuzz_seeds" "$corpus"
export QT_QPA_PLATFORM=offscreen
failed=()
while read -r target; do
    [ -n "$target" ] || continue
    echo "== $target: ${seconds} s"
    if ! "$dir/fuzz/$target" "$corpus/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        >"$dir/fuzz-$target.log" 2>&1; then
        failed+=("$target")
        tail -n 40 "$dir/fuzz-$target.log" >&2
    fi
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$dir/fuzz-$target.log" || true
done <"$dir/fuzz/targets.txt"
if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzz targets that failed: ${failed[*]} (inputs in $artifacts)" >&2
    exit 1
fi
echo "Every fuzz target ran ${seconds} s without a fault."
