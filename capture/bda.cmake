# The digital TV graph manager, on the player's graph managers and the
# platform's BDA filters.
qmv_library(qmv_capture_bda
  SOURCES FGManagerBDA.cpp TunerScan.cpp
  LINKS qmv_capture qmv_graph qmv_platform_bda
  PRIVATE_LINKS qmv_app qmv_app_settings qmv_common_dshow qmv_common_text qmv_platform_user qmv_platform_mfc)

qmv_tests(qmv_capture_bda_tests
  SOURCES tests/FGManagerBDATest.cpp
  LINKS qmv_capture_bda qmv_app qmv_app_settings qmv_common_dshow qmv_platform_dshow_mapper qmv_platform_dshow_filters
        qmv_platform_dshow_graph qmv_platform_registry qmv_platform_com qmv_platform_user qmv_platform_fs)
