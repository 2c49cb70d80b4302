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
# included) prints its stack; malloc answers a request it cannot meet with
# null, as the C library does. Options the caller sets come last and win.
# The build runs instrumented programs too (resource and art generators), so
# this comes first; they are not checked for leaks, the tests are (below).
caller_asan="${ASAN_OPTIONS:-}"
asan="halt_on_error=1:allocator_may_return_null=1:handle_abort=1"
export ASAN_OPTIONS="$asan:detect_leaks=0${caller_asan:+:$caller_asan}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# What LeakSanitizer leaves out: system libraries' singletons, each named
# with its reason in the file.
export LSAN_OPTIONS="suppressions=$top/scripts/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cmake --build "$build" --parallel "$jobs"
# The fuzz build (Clang with libFuzzer, scripts/fuzz.sh) is a build of its
# own that nothing else compiles: one small target is built there and replays
# its seeds, so that a change which breaks it is seen here rather than when
# someone next fuzzes. About half a minute on two cores without a cache.
status=0
QMV_JOBS="$jobs" bash "$top/scripts/fuzz.sh" 0 fuzz_hid_descriptor || status=$?
cd "$build"
# Every test process is checked for leaks as it ends: memory it allocated
# and can no longer reach fails the test. LeakSanitizer does not follow
# __tls_get_addr: with it, its stop-the-world walk of a thread's dynamic TLS
# crashed at the end of a video renderer test on this C library; the TLS
# blocks are found as heap memory the thread's static TLS reaches anyway.
export ASAN_OPTIONS="$asan:detect_leaks=1:intercept_tls_get_addr=0${caller_asan:+:$caller_asan}"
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
