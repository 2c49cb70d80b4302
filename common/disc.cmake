# Disc readers and detection: Blu-ray playlists and disc titles, the kind of
# disc in a drive.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QMV_DISC_DEPS REQUIRED IMPORTED_TARGET tinyxml2)
qmv_library(qmv_common_disc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BdmvClipInfo.cpp ${CMAKE_CURRENT_LIST_DIR}/DiscDetection.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_dshow
  PRIVATE_LINKS qmv_platform_fs qmv_platform_registry qmv_platform_shell qmv_common_text qmv_common_paths
    PkgConfig::QMV_DISC_DEPS)
target_link_libraries(qmv_common INTERFACE qmv_common_disc)

qmv_tests(qmv_common_disc_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BdmvClipInfoTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/DiscDetectionTest.cpp
  LINKS qmv_common_disc qmv_platform_fs qmv_platform_registry)
