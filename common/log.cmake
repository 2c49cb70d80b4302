# The player's diagnostic log.
qmv_library(qmv_common_log
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerLog.cpp
  LINKS qmv_platform_base qmv_platform_text
  PRIVATE_LINKS qmv_platform_fs qmv_platform_threads)
target_link_libraries(qmv_common INTERFACE qmv_common_log)

qmv_tests(qmv_common_log_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PlayerLogTest.cpp
  LINKS qmv_common_log qmv_platform_fs)
