#!/usr/bin/env bash
# Builds the threaded areas with ThreadSanitizer in build/tsan and runs their
# tests: the platform's threads, DirectShow and audio, the matrix filters, the
# audio renderers, the hidraw reader, the tray's bus thread, the registry's
# shared open-file cache, the remote-control client's socket thread, the web
# server's listening thread, the desktop media controls' bus thread and the
# online subtitles' task and provider threads. A data race or a lock-order
# inversion fails the test that showed it. Arguments go to CTest (for example
# -R to pick tests).
# An area that adds threads of its own adds its test program to `programs`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${QMV_TSAN_BUILD_DIR:-$top/build/tsan}"
jobs="${QMV_JOBS:-$(nproc)}"
programs=(
  qmv_platform_base_tests
  qmv_platform_threads_tests
  qmv_platform_gdi_tests
  qmv_platform_strmbase_tests
  qmv_platform_dshow_graph_tests
  qmv_platform_dshow_filters_tests
  qmv_platform_dshow_evr_tests
  qmv_platform_dshow_dvdnav_tests
  qmv_platform_dshow_mapper_tests
  qmv_platform_bda_tests
  qmv_capture_bda_tests
  qmv_platform_audio_tests
  qmv_platform_capture_tests
  qmv_matrix_filters_common_tests
  qmv_matrix_renderer_tests
  qmv_matrix_transform_tests
  qmv_matrix_ac3_tests
  qmv_matrix_chain_tests
  qmv_matrix_sources_tests
  qmv_renderers_tests
  qmv_qmv_renderer_tests
  qmv_placid_renderer_tests
  qmv_audio_switcher_tests
  qmv_platform_user_tests
  qmv_platform_shell_tests
  qmv_platform_registry_tests
  qmv_app_settings_tests
  qmv_webserver_tests
  qmv_dialogs_transport_tests
  qmv_dialogs_tests
  qmv_video_evr_tests
  qmv_platform_mf_tests
  qmv_online_tests
)
bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMV_BUILD_TESTS=ON \
  -DQMV_BUILD_BENCH=OFF -DQMV_SANITIZE=thread
# Only the programs that exist in this tree: an area may be left out.
targets=()
for p in "${programs[@]}"; do
  ninja -C "$build" -t query "$p" > /dev/null 2>&1 && targets+=("$p")
done
# second_deadlock_stack names both sides of a lock-order inversion; the
# suppressions file gives the reason for each report it lets pass. A failed
# allocation returns null, as in the sanitizer build's tests (some ask for
# more than can be had).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1:suppressions=$top/scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
# Every test program's tests carry its name as a label.
labels=$(IFS='|'; echo "^(${targets[*]})\$")
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 300 -L "$labels" "$@"
