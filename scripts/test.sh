#!/usr/bin/env bash
# Installs what is missing, builds the engine and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer and warnings as errors,
# runs every test, runs the window's tests again on a session bus, runs the
# application logic's tests under ThreadSanitizer, builds every library,
# program and benchmark file by file in the Release configuration with
# warnings as errors, as users build the two shipped programs, then runs
# each fuzz target for a bounded time on its seed corpus. Exits non-zero
# on any failure.
#
#   FUZZ_SECONDS   seconds per fuzz target (default: 150 s shared by all
#                  targets, at least 5 s each; 0 skips fuzzing)
#   JOBS           parallel build jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh --test

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-auto}
# Each target's sources are compiled as one unit: the headers every file
# includes are read once per target, which takes about 40 % off the
# sanitized, thread-sanitized and Release builds below. File-local names
# must therefore not repeat within a library or a test folder.
UNITY="-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0"

# 1. Unit tests and corpus replays, sanitized, with warnings as errors (the
# tests' own warnings are caught here; the Release build below covers
# what the optimiser adds in the libraries and programs).
# Line tables are all a sanitizer report needs; full debug information
# doubles the size of what is compiled and linked.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_CXX_FLAGS="-Werror" -DCMAKE_C_FLAGS="-Werror" -DENGINE_SANITIZE=ON -DENGINE_BUILD_TESTS=ON $UNITY
cmake --build build/test -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "test build done after ${SECONDS}s"
(cd build/test && ctest --output-on-failure -j "$JOBS")
echo "tests done after ${SECONDS}s"

# 1a. The window's tests again on a session bus of their own, as in a
#     desktop session: there each application of a test process puts its
#     object on the bus, which the next one can only take once the first
#     has ended. dbus-run-session comes with dbus-daemon.
(cd build/test && dbus-run-session -- ctest --output-on-failure -j "$JOBS" -L app_gtk)
echo "window tests on a session bus done after ${SECONDS}s"

# 1b. The application logic's worker and main thread under ThreadSanitizer:
#     only its tests and the libraries they link, optimised a little.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="-O1 -g -fsanitize=thread" -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DENGINE_BUILD_TESTS=ON $UNITY
cmake --build build/tsan -j "$JOBS" --target app_logic_tests
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/app_logic_tests --gtest_brief=1
echo "thread-sanitized logic tests done after ${SECONDS}s"

# 1c. Every library, program and benchmark in the Release configuration,
#     file by file, with warnings as errors, as users build the shipped
#     programs (scripts/convert.sh and the README). Some warnings (bounds,
#     uninitialised values) appear only when the optimiser inlines across
#     functions; and the one-unit builds above share each target's
#     file-local names between its files, where here each file stands
#     alone: the unity build is switched off by name, since a tree an
#     earlier script configured keeps its one-unit setting in the cache.
#     The tests, already built above, are not built again.
cmake -S . -B build/werror -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=OFF -DENGINE_BUILD_BENCH=ON \
  -DCMAKE_UNITY_BUILD=OFF -DCMAKE_CXX_FLAGS="-Werror" -DCMAKE_C_FLAGS="-Werror"
cmake --build build/werror -j "$JOBS"
echo "release build file by file without warnings done after ${SECONDS}s"

# 2. Fuzz targets (clang, libFuzzer), each for a bounded time.
if [ "$FUZZ_SECONDS" != 0 ]; then
  # -O1 without debug info: quick to build, still fast enough to fuzz.
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="-O1" -DCMAKE_CXX_FLAGS="-O1" \
    -DENGINE_BUILD_FUZZ=ON -DENGINE_BUILD_TESTS=OFF $UNITY
  targets=$(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//; s/^/fuzz_/')
  # shellcheck disable=SC2086
  cmake --build build/fuzz -j "$JOBS" --target $targets
  echo "fuzz build done after ${SECONDS}s"
  count=$(echo "$targets" | wc -w)
  if [ "$FUZZ_SECONDS" = auto ]; then
    FUZZ_SECONDS=$(( 150 / count ))
    [ "$FUZZ_SECONDS" -lt 5 ] && FUZZ_SECONDS=5
  fi
  # Targets run side by side, JOBS at a time, each for the same time as
  # when run one after another: the fuzzing done stays, the wait shrinks.
  fuzz_one() {
    local exe=$1 name=${1##*/fuzz_} work
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    echo "fuzzing $name for ${FUZZ_SECONDS}s"
    if ! "$exe" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -rss_limit_mb=2048 \
      -timeout=10 -print_final_stats=0 -artifact_prefix="build/fuzz/$name-" \
      "$work" >"build/fuzz/$name.log" 2>&1; then
      touch "build/fuzz/$name.failed"
    fi
    rm -rf "$work"
  }
  rm -f build/fuzz/*.failed
  for exe in build/fuzz/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n || true; done
    fuzz_one "$exe" &
  done
  wait
  for mark in build/fuzz/*.failed; do
    [ -e "$mark" ] || continue
    name=$(basename "$mark" .failed)
    tail -n 60 "build/fuzz/$name.log"
    echo "fuzz target $name failed"
    exit 1
  done
fi
echo "all tests passed after ${SECONDS}s"
