#!/usr/bin/env bash
# Compiles the core libraries for 64-bit ARM with Debian's cross compiler, so a construct
# that builds only on x86-64 fails here. Nothing is linked or run; the build is in build-arm64/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
sa_install_missing "${SA_PACKAGES[@]}" "${SA_ARM_CROSS_PACKAGES[@]}"

cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DCMAKE_CXX_FLAGS=-Wno-psabi \
  -DSA_COMPILE_CHECK_ONLY=ON -DSA_WITH_GUI=OFF -DSA_WITH_TESTS=OFF -DSA_WITH_BENCH=OFF >/dev/null
cmake --build build-arm64 -j "$(nproc)" --target sa_base sa_expression sa_data sa_stats sa_outliers sa_engine sa_files \
  sa_batch sa_uncertainty sa_models sa_report
echo "core libraries compile for aarch64"
