# The main window's rules that need no window: geometry, video layout and the
# files and texts its commands make. The frame calls them and applies what they decide.
qmv_library(qmv_mainwindow_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowGeometry.cpp ${CMAKE_CURRENT_LIST_DIR}/VideoLayout.cpp
  LINKS qmv_platform_base)

qmv_tests(qmv_mainwindow_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/WindowGeometryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/VideoLayoutTest.cpp
  LINKS qmv_mainwindow_core)
