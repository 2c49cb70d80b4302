# Program path, pixel rows, path and text helpers, and the path utilities.
# They sit on the shell's path functions, the files area, the loader and the
# URL helpers of qmv_common_text.
qmv_library(qmv_common_paths
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProgramPath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PixelRows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PathTextHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PathUtils.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_fs
  PRIVATE_LINKS qmv_platform_shell qmv_platform_modules qmv_platform_com qmv_common_text)
target_link_libraries(qmv_common INTERFACE qmv_common_paths)

qmv_tests(qmv_common_paths_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ProgramPathTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PixelRowsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PathTextHelpersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/PathUtilsTest.cpp
  LINKS qmv_common_paths qmv_platform_fs qmv_platform_shell qmv_platform_com)
