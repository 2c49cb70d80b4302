# The digital TV graph manager, on the player's graph managers and the
# platform's BDA filters.
qmv_library(qmv_capture_bda
  SOURCES FGManagerBDA.cpp TunerScan.cpp TunerScanDlg.cpp DvbChannelInfo.cpp DvbScanCollector.cpp
  LINKS qmv_capture qmv_graph qmv_platform_bda
  PRIVATE_LINKS qmv_app qmv_app_settings qmv_common_dshow qmv_common_text qmv_platform_user qmv_platform_mfc qmv_platform_fs
                qmv_platform_comctl)
target_link_libraries(qmv_capture_bda PUBLIC qmv_theme)

qmv_tests(qmv_capture_bda_tests
  SOURCES tests/FGManagerBDATest.cpp tests/TunerScanDlgTest.cpp tests/DvbChannelInfoTest.cpp tests/DvbScanCollectorTest.cpp ../dialogs/tests/DialogTestUtil.cpp
  LINKS qmv_theme_test_util qmv_capture_bda qmv_app qmv_app_settings qmv_common_dshow qmv_platform_dshow_mapper qmv_platform_dshow_filters
        qmv_platform_dshow_graph qmv_platform_registry qmv_platform_com qmv_platform_user qmv_platform_fs qmv_theme
        qmv_platform_comdlg qmv_platform_gdiplus qmv_platform_uxtheme qmv_platform_dwm qmv_platform_comctl
        qmv_platform_modules qmv_platform_base)
if(TARGET qmv_capture_bda_tests)
  qmv_resources(TARGET qmv_capture_bda_tests SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/tests/CaptureBdaTest.rc)
endif()
