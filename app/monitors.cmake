# The monitor list (CMonitors) the main window, the options and the presenters use.
qmv_library(qmv_app_monitors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Monitors.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_mfc_core qmv_platform_user)

qmv_tests(qmv_app_monitors_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MonitorsTest.cpp
  LINKS qmv_app_monitors)
