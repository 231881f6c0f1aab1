#!/bin/sh
# Runs promtool with the arguments given; exit status 77 (skipped) where it is not installed.
if ! command -v promtool >/dev/null 2>&1; then
    echo "promtool is not installed (Debian package prometheus): skipped"
    exit 77
fi
exec promtool "$@"
