#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test twice: once
# plainly, once under AddressSanitizer and UndefinedBehaviorSanitizer.
# JOBS (environment) is the number of compile jobs and of tests run at once;
# every processor when it is not set.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs_wanted run-tests
source scripts/ensure-packages.sh
# strace lets the scripts' tests interrupt the main job's script at its
# first steps.
ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-dev llvm strace

# Both builds compile each target's sources a batch at a time (CMake's
# unity build): the sources of a target share most of their headers and
# templates, which a batch compiles once.  That halves the time a build
# takes; the names each file keeps to itself must then differ in a target.
echo "== Build and test (RelWithDebInfo, -Werror)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZTX_WERROR=ON \
    -DCMAKE_UNITY_BUILD=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# clang builds the sanitized configuration: it compiles the tests in half
# the time g++ takes, warns where g++ does not, and brings libFuzzer, whose
# targets then run over their seeds among the tests.
echo "== Build and test under ASan and UBSan (clang), the fuzz targets over their seeds"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DZTX_WERROR=ON -DZTX_SANITIZE=ON -DZTX_BENCH=OFF -DCMAKE_UNITY_BUILD=ON
cmake --build build/sanitize -j "$jobs"
# The leak checker of clang 14 guesses the size of a library's thread-local
# block from the bytes before it, a header this C library no longer writes;
# where the guess lands on other bytes it walks a range that is not there
# and crashes the program it checks.  Not tracking those blocks costs
# nothing: no library loaded late keeps a heap block only in a thread-local.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
    UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
