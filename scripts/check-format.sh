#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format (the repository's
# .clang-format) makes of it, and names the files.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/vtr-format.$$; then
    grep -E '^[^ :]+:[0-9]+:[0-9]+: ' /tmp/vtr-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
    rm -f /tmp/vtr-format.$$
    echo "Run: clang-format -i on the files above." >&2
    exit 1
fi
rm -f /tmp/vtr-format.$$
echo "Format: ${#files[@]} files as clang-format writes them."
