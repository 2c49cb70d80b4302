# Disc readers: Blu-ray playlists and disc titles.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QMV_DISC_DEPS REQUIRED IMPORTED_TARGET tinyxml2)
qmv_library(qmv_common_disc
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BdmvClipInfo.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_dshow
  PRIVATE_LINKS qmv_platform_fs qmv_common_text PkgConfig::QMV_DISC_DEPS)
target_link_libraries(qmv_common INTERFACE qmv_common_disc)

qmv_tests(qmv_common_disc_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BdmvClipInfoTest.cpp
  LINKS qmv_common_disc qmv_platform_fs)
