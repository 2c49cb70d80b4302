#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test through CTest.
# The tests run in one build made with AddressSanitizer and
# UndefinedBehaviorSanitizer (build/test): a memory or undefined-behaviour
# fault fails the test that caused it. scripts/run.sh builds the release build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${QMV_BUILD_DIR:-$top/build/test}"
jobs="${QMV_JOBS:-$(nproc)}"
bash "$top/scripts/setup.sh"
# A cold build compiles each target's files in groups (QMV_UNITY): about half
# the time of one file at a time. Set QMV_UNITY=OFF to build file by file, as
# while working on a few files.
# The benchmark programs are built by the release build (scripts/run.sh),
# where their figures mean something; here they would be a fifteenth of the
# build and never run. QMV_BUILD_BENCH=ON builds them here too.
# CTest runs each test suite in one process (QMV_TEST_BATCH): most of a test
# process's time is its start-up. QMV_TEST_BATCH=OFF gives every test a
# process and a CTest entry of its own, to pick one by its full name.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMV_BUILD_TESTS=ON \
  -DQMV_SANITIZE=address,undefined -DQMV_UNITY="${QMV_UNITY:-ON}" \
  -DQMV_BUILD_BENCH="${QMV_BUILD_BENCH:-OFF}" -DQMV_TEST_BATCH="${QMV_TEST_BATCH:-ON}"
# The first report ends the process that made it; an abort (std::terminate
# included) prints its stack; leaks are not looked for;
# malloc answers a request it cannot meet with null, as the C library does.
# Options the caller sets come last and win. The build runs instrumented
# programs too (resource and art generators), so this comes first.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:allocator_may_return_null=1:handle_abort=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# What LeakSanitizer leaves out when leaks are looked for (ASAN_OPTIONS=detect_leaks=1):
# system libraries' singletons, each named with its reason in the file.
export LSAN_OPTIONS="suppressions=$top/scripts/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cmake --build "$build" --parallel "$jobs"
# The fuzz build (Clang with libFuzzer, scripts/fuzz.sh) is a build of its
# own that nothing else compiles: one small target is built there and replays
# its seeds, so that a change which breaks it is seen here rather than when
# someone next fuzzes. About half a minute on two cores without a cache.
status=0
QMV_JOBS="$jobs" bash "$top/scripts/fuzz.sh" 0 fuzz_hid_descriptor || status=$?
cd "$build"
# Many tests spend their time waiting on a media clock or a device's period
# rather than computing, so twice as many run at once as there are cores.
test_jobs="${QMV_TEST_JOBS:-$((jobs * 2))}"
# A test that fails is run once more and the run fails only if it fails
# again; CTest names every test that needed the second run, so an
# intermittent one is seen and mended rather than hidden.
ctest --output-on-failure --parallel "$test_jobs" --timeout 300 --repeat until-pass:2 "$@" || status=$?
# An entry runs a whole suite: name the single tests that failed or skipped
# inside one (every attempt's output is in CTest's log).
bash "$top/scripts/test-summary.sh" Testing/Temporary/LastTest.log
exit "$status"
