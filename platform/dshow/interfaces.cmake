# The DirectShow interfaces, data types, GUIDs and codes: declarations only,
# so that filters, the graph and the mapper all build on the same headers.
add_library(qmv_platform_dshow INTERFACE)
target_include_directories(qmv_platform_dshow INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(qmv_platform_dshow INTERFACE qmv_platform_base qmv_platform_com)

qmv_tests(qmv_platform_dshow_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/LayoutTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/GuidAndCodeTest.cpp
  LINKS qmv_platform_dshow qmv_platform_com)
