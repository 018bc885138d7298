#!/usr/bin/env bash
# The one list of Debian packages the program, its tests and its tools need,
# and the installer that fetches only what is missing. Sourced by test.sh and run.sh.

SA_PACKAGES=(
  cmake ninja-build g++
  qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
  libeigen3-dev libboost-math-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libxcb1-dev
  # the tests' independent reference for the fit statistics
  python3-scipy
  # the least-squares solver of the Levenberg-Marquardt method, and the benchmark's peer
  libceres-dev libgsl-dev
  # derivative-free local methods (Nelder-Mead simplex)
  libnlopt-cxx-dev
  # the Python module, its tests and the many-machine path
  pybind11-dev python3-dev python3-numpy python3-pytest python3-dask python3-distributed
  # the benchmarks' table-reading peer
  python3-pandas
  locales
  # the checks of the installed desktop entry and MIME package
  desktop-file-utils shared-mime-info
)
# Needed only by the sanitizer and fuzzing builds.
SA_CLANG_PACKAGES=(clang libclang-rt-14-dev)
# Needed only by the compile check of the core for 64-bit ARM (scripts/cross-check-arm.sh).
SA_ARM_CROSS_PACKAGES=(g++-aarch64-linux-gnu)

sa_install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
