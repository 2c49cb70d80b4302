# The main window's rules that need no window: geometry, video layout and the
# files and texts its commands make. The frame calls them and applies what they decide.
qmv_library(qmv_mainwindow_core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowGeometry.cpp ${CMAKE_CURRENT_LIST_DIR}/VideoLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamExtraction.cpp ${CMAKE_CURRENT_LIST_DIR}/DropHandling.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageFiles.cpp ${CMAKE_CURRENT_LIST_DIR}/SnapshotNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DvdStateStream.cpp ${CMAKE_CURRENT_LIST_DIR}/SaveCopy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlaybackSteps.cpp ${CMAKE_CURRENT_LIST_DIR}/ViewCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PanScan.cpp
  LINKS qmv_platform_base qmv_common_text qmv_platform_fs qmv_platform_gdiplus qmv_platform_com)

qmv_tests(qmv_mainwindow_core_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/WindowGeometryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/VideoLayoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/StreamExtractionTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/DropHandlingTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ImageFilesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/SnapshotNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DvdStateStreamTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/SaveCopyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PlaybackStepsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ViewCommandsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PanScanTest.cpp
  LINKS qmv_mainwindow_core)
