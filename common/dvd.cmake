# DVD-Video title sets read straight from their VIDEO_TS folder.
qmv_library(qmv_common_dvd
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VobFile.cpp
  LINKS qmv_platform_base qmv_platform_fs qmv_platform_text
  PRIVATE_LINKS qmv_common_text)
target_link_libraries(qmv_common INTERFACE qmv_common_dvd)

qmv_tests(qmv_common_dvd_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/VobFileTest.cpp
  LINKS qmv_common_dvd qmv_platform_fs)
