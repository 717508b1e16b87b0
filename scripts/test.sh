#!/usr/bin/env bash
# Sets everything up (packages, build), then runs every test through ctest:
# first the main build (GCC, Release, in build/), then the same suite built by
# clang with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/),
# so that undefined behaviour and code whose meaning depends on the compiler
# fail here rather than in a user's file.  Arguments go to both ctest runs
# (e.g. -R corpus).  KALVERO_SANITIZERS=0 leaves the second build out.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)" "$@"

if [ "${KALVERO_SANITIZERS:-1}" != 0 ]; then
  SANITIZE="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$SANITIZE" -DCMAKE_CXX_FLAGS="$SANITIZE" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build build-asan -j "$(nproc)"
  # Leaks are not checked: Qt, fontconfig and libxml2 keep process-wide
  # caches that the leak checker would report at exit.
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  if [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
  fi
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)" "$@"
fi
