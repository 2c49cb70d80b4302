# The font installer: fonts private to the process, through gdi32 when it is
# loaded.
qmv_library(qmv_common_fonts
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FontInstaller.cpp
  LINKS qmv_platform_base qmv_platform_text
  PRIVATE_LINKS qmv_platform_modules)
target_link_libraries(qmv_common INTERFACE qmv_common_fonts)

qmv_tests(qmv_common_fonts_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FontInstallerTest.cpp
  LINKS qmv_common_fonts qmv_platform_modules)
