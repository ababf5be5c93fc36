#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test twice: once
# plainly, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

jobs=$(nproc)

echo "== Build and test (RelWithDebInfo, -Werror)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTX_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== Build and test under ASan and UBSan"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZTX_WERROR=ON -DZTX_SANITIZE=ON -DZTX_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# The fuzz configuration builds with clang's coverage and sanitizers.  Its
# tests are the ones above, so it builds without them, and only what the
# fuzz targets need: the targets, their seeds and the libraries they link,
# each target then run over its seeds.
echo "== Fuzz build (clang, libFuzzer) and the fuzz targets over their seeds"
if command -v clang++ >/dev/null 2>&1 && command -v clang >/dev/null 2>&1; then
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DZTX_FUZZ=ON -DZTX_BENCH=OFF -DBUILD_TESTING=OFF
    cmake --build build/fuzz -j "$jobs" --target fuzz_all
    ctest --test-dir build/fuzz -L fuzz --output-on-failure -j "$jobs"
else
    echo "clang is not installed: the fuzz build is not checked (apt-get install clang)"
fi
