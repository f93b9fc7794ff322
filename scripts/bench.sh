#!/usr/bin/env bash
# Builds and runs vesk's benchmark (installing what it needs, libcurl included): exchange,
# query, start-up and memory, each against its reference. Without a display, vesk-bench
# starts a private Xvfb itself. Arguments go to vesk-bench (see build/vesk-bench --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --dev
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target vesk-bench
exec build/vesk-bench "$@"
