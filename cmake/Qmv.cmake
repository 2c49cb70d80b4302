# Shared helpers for the suite's targets.

set(QMV_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# qmv_library(NAME SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
# A library whose include root is the repository root, so that code includes
# "platform/base/types.h", "common/PathUtils.h" and so on. It is static unless
# the folder sets QMV_LIBRARY_TYPE: the platform layer is shared, because it
# stands in for the system's own libraries and must exist once per process
# (one handle table, one registry cache, one COM runtime for the program and
# every filter library it loads).
function(qmv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  if(NOT QMV_LIBRARY_TYPE)
    set(QMV_LIBRARY_TYPE STATIC)
  endif()
  add_library(${name} ${QMV_LIBRARY_TYPE} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QMV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
endfunction()

# qmv_tests(NAME SOURCES ... [LINKS ...])
# One GoogleTest executable per folder. Every test runs in a process of its own
# with a private registry, settings and temporary folder (see platform/testing).
function(qmv_tests name)
  if(NOT QMV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test code is compiled for build speed: the code under test comes optimised
  # from its libraries, and the test bodies (GoogleTest's macros) are costly to
  # optimise and cheap to run. A folder whose tests do heavy work of their own
  # sets QMV_TESTS_OPTIMIZE.
  if(QMV_TESTS_OPTIMIZE)
    target_compile_options(${name} PRIVATE ${QMV_WARNINGS})
  else()
    target_compile_options(${name} PRIVATE ${QMV_WARNINGS} -O0)
  endif()
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>
                            <string> <vector> <memory> <cstdint>)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} qmv_test_main GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120)
endfunction()

# Static libraries linked into a shared library stay private to it: each
# library that links the base classes keeps its own copy of their state (the
# object and lock counts), as a Windows DLL does, instead of the dynamic
# linker binding every copy to the first one loaded (which AddressSanitizer
# reports as one definition registered twice).
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--exclude-libs,ALL")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,--exclude-libs,ALL")
