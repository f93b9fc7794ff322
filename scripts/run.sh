#!/usr/bin/env bash
# Builds vesk (installing what it needs) and starts it. VESK_WERROR=ON in the environment
# makes every compiler warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DBUILD_TESTING=OFF -DVESK_WERROR="${VESK_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)" --target vesk
exec build/vesk "$@"
