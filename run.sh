#!/usr/bin/env bash
# Installs what is missing, makes a Release build and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
sa_install_missing "${SA_PACKAGES[@]}"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSA_WITH_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
exec build-release/src/simann "$@"
