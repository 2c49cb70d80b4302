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
  qmv_library_pch()
  target_precompile_headers(${name} REUSE_FROM qmv_library_pch)
endfunction()

# The standard headers most of the suite's files include, for the precompiled
# headers below (C++ files only: a library's C files get none).
set(QMV_PCH_STANDARD_HEADERS)
foreach(header algorithm array atomic chrono cmath condition_variable cstddef cstdint cstdio
               cstdlib cstring cwchar cwctype deque filesystem fstream functional iterator
               limits list map memory mutex optional set sstream string string_view thread
               unordered_map utility vector)
  list(APPEND QMV_PCH_STANDARD_HEADERS "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
endforeach()

# One precompiled header of the standard library for every library: parsing
# <string>, <vector>, <filesystem> and their kin again in each file cost about
# as much as compiling the file's own code. A file whose flags differ from the
# owner's (its own optimisation level, say) gets the headers as text instead,
# so the result never depends on it; only the build time does.
function(qmv_library_pch)
  if(TARGET qmv_library_pch)
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/qmv_library_pch.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "namespace { [[maybe_unused]] int qmv_library_pch_unit; }\n")
  endif()
  add_library(qmv_library_pch STATIC EXCLUDE_FROM_ALL ${stub})
  target_compile_options(qmv_library_pch PRIVATE ${QMV_WARNINGS})
  target_precompile_headers(qmv_library_pch PRIVATE ${QMV_PCH_STANDARD_HEADERS})
endfunction()

# One precompiled GoogleTest header per optimisation level, shared by every
# test executable of that level: compiling it once per folder cost more than
# some folders' tests. The owner is a small program of its own so that its
# flags (position-independent executable code, GoogleTest's definitions) are
# those of the test programs that reuse it.
function(qmv_test_pch level)
  if(TARGET qmv_test_pch_${level})
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/qmv_test_pch_main.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "int main() { return 0; }\n")
  endif()
  add_executable(qmv_test_pch_${level} EXCLUDE_FROM_ALL ${stub})
  # Test bodies are built without UndefinedBehaviorSanitizer's checks: on
  # GoogleTest's macros they cost as much compile time as the rest of the
  # test build and watch only the tests' own arithmetic. The code under test
  # keeps every check, and AddressSanitizer stays on in both. Nor do test
  # bodies poison each block's locals when the block ends: GoogleTest's macros
  # make a temporary per check, and laying out their stack slots for that
  # check took a tenth of the test build (twice that for the files with the
  # most checks). Overflows of a test's own buffers are still found.
  set(sanitize)
  if(QMV_SANITIZE MATCHES "undefined")
    set(sanitize -fno-sanitize=undefined)
  endif()
  if(QMV_SANITIZE MATCHES "address")
    list(APPEND sanitize -fno-sanitize-address-use-after-scope)
  endif()
  if(level STREQUAL "O0")
    target_compile_options(qmv_test_pch_${level} PRIVATE ${QMV_WARNINGS} -O0 ${sanitize})
  else()
    target_compile_options(qmv_test_pch_${level} PRIVATE ${QMV_WARNINGS} ${sanitize})
  endif()
  target_link_libraries(qmv_test_pch_${level} PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(qmv_test_pch_${level} PRIVATE <gtest/gtest.h> <gmock/gmock.h>
                            ${QMV_PCH_STANDARD_HEADERS})
endfunction()

# Whether CTest runs a whole test suite in one process (one entry per suite,
# "Suite.*") instead of one process per test: a test process's start-up (its
# libraries mapped and relocated under AddressSanitizer) costs more than most
# tests, so the suite takes a fraction of the time. scripts/test.sh (CI) turns
# it on; off, every test is an entry of its own that -R picks by its full
# name, as while working on a few tests.
option(QMV_TEST_BATCH "Run each test suite in one process under CTest" OFF)

# qmv_tests(NAME SOURCES ... [LINKS ...] [SERIAL] [OWN_PROCESS]
#           [OWN_PROCESS_SUITES Suite ...])
# One GoogleTest executable per folder. Every test has a private registry,
# settings and temporary folder (see platform/testing). With QMV_TEST_BATCH the
# tests of a suite share a process, each with fresh folders and environment;
# OWN_PROCESS (the whole program) and OWN_PROCESS_SUITES keep one process per
# test for tests that need one (each with the reason beside it in its
# CMakeLists). SERIAL runs each test of the program with no other test beside
# it: for the few that measure real-time behaviour which other tests' load
# would disturb; they keep a process each as well.
function(qmv_tests name)
  if(NOT QMV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL;OWN_PROCESS" "" "SOURCES;LINKS;OWN_PROCESS_SUITES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Test code is compiled for build speed: the code under test comes optimised
  # from its libraries, and the test bodies (GoogleTest's macros) are costly to
  # optimise and cheap to run. A folder whose tests do heavy work of their own
  # sets QMV_TESTS_OPTIMIZE.
  if(QMV_TESTS_OPTIMIZE)
    set(level optimized)
  else()
    set(level O0)
  endif()
  qmv_test_pch(${level})
  target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:qmv_test_pch_${level},COMPILE_OPTIONS>)
  target_precompile_headers(${name} REUSE_FROM qmv_test_pch_${level})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} qmv_test_main GTest::gtest GTest::gmock)
  # The program's name labels its tests, so that a script can run the tests of
  # a few programs (scripts/tsan.sh).
  if(QMV_TEST_BATCH AND NOT ARG_SERIAL AND NOT ARG_OWN_PROCESS)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_batch_include.cmake)
    file(GENERATE OUTPUT ${include_file} CONTENT
         "set(QMV_BATCH_PROGRAM [==[$<TARGET_FILE:${name}>]==])
set(QMV_BATCH_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_batch_tests.cmake]==])
set(QMV_BATCH_LABEL ${name})
set(QMV_BATCH_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QMV_BATCH_OWN_SUITES [==[${ARG_OWN_PROCESS_SUITES}]==])
set(QMV_BATCH_TEST_TIMEOUT 120)
include([==[${PROJECT_SOURCE_DIR}/cmake/TestBatchDiscover.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
    # The program lists its tests as soon as it is linked, beside the rest of
    # the build, so that CTest's start only reads the lists: listing the
    # programs one after another at its start took twenty to thirty seconds
    # on two cores. A program that cannot list its tests fails the build,
    # naming it. A list older than its program is made again when CTest
    # starts.
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DQMV_BATCH_LIST_ONLY=ON -P ${include_file}
      VERBATIM)
  else()
    set(serial)
    if(ARG_SERIAL)
      set(serial RUN_SERIAL TRUE)
    endif()
    # Listed once linked under QMV_TEST_BATCH, as above; while working on a
    # few tests, at CTest's start, as the build of one program stays short.
    if(QMV_TEST_BATCH)
      set(discovery POST_BUILD)
    else()
      set(discovery PRE_TEST)
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE ${discovery} DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120 LABELS ${name} ${serial})
  endif()
endfunction()

# qmv_test_support(NAME SOURCES ... [LINKS ...])
# Helpers that several folders' test programs share, compiled once as test
# code (as qmv_tests compiles its own files) instead of once in every program
# that lists them: theme/tests/ThemeTestUtil.cpp was compiled thirteen times.
function(qmv_test_support name)
  if(NOT QMV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # Position-independent as the test programs are (-fPIE), so that the
  # programs' precompiled header fits.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
  qmv_test_pch(O0)
  target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:qmv_test_pch_O0,COMPILE_OPTIONS>)
  target_precompile_headers(${name} REUSE_FROM qmv_test_pch_O0)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS} GTest::gtest GTest::gmock)
endfunction()

# Static libraries linked into a shared library stay private to it: each
# library that links the base classes keeps its own copy of their state (the
# object and lock counts), as a Windows DLL does, instead of the dynamic
# linker binding every copy to the first one loaded (which AddressSanitizer
# reports as one definition registered twice).
string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--exclude-libs,ALL")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,--exclude-libs,ALL")

# Linking is a good part of a build from scratch: a few hundred programs and
# libraries, most of them instrumented. lld links them about three times
# faster than the GNU linker from the same objects, so the choice never
# changes what is compiled. Unlike the GNU linker it also looks back at
# archives named earlier on the command line, so a program may take a library
# member the GNU linker would not (for an inline function a later library
# refers to); the code that runs is the same. mold is faster still, but pulls
# in members nothing needs, among them a second main from the tests' main
# library into a benchmark. QMV_LINKER names another linker ("bfd" for the GNU
# one); empty takes lld when it works here.
set(QMV_LINKER "" CACHE STRING "Linker for -fuse-ld= (lld, gold, bfd); empty for lld when it works")
if(QMV_LINKER)
  add_link_options(-fuse-ld=${QMV_LINKER})
else()
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QMV_HAVE_LLD)
  if(QMV_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# QMV_SANITIZE names the sanitizers every target is built with, as GCC or Clang
# spell them after -fsanitize= ("address,undefined", "thread"). The test
# command builds the suite with "address,undefined"; scripts/tsan.sh builds the
# threaded areas with "thread". Optimisation drops to -Og with line tables, so
# that reports name the line and the build stays quick: instrumented code
# takes half as long to build at -Og as at -O1 and runs about as fast.
set(QMV_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread), empty for none")
if(QMV_SANITIZE)
  set(CMAKE_C_FLAGS_RELEASE "-Og -g1")
  set(CMAKE_CXX_FLAGS_RELEASE "-Og -g1")
  add_compile_options(-fsanitize=${QMV_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QMV_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Instrumented code refers to GCC's unique symbols (inline variables such
    # as GUIDs) through dynamic relocations, and the dynamic linker never
    # unloads a library whose unique symbols were bound that way. Weak symbols
    # keep loaded COM libraries unloadable, as they are in the release build.
    add_compile_options(-fno-gnu-unique)
    # GCC collects its own memory once a unit's heap passes 128 MB and again
    # at each doubling; an instrumented unit allocates 300-700 MB, so the
    # collections cost 3-7 % of its compile time and free little. From 1 GB
    # a unit of ours rarely collects at all, for about a quarter more memory
    # per compiler. The code generated is the same.
    add_compile_options(--param=ggc-min-heapsize=1048576)
    if(QMV_SANITIZE MATCHES "address")
      # No function keeps a second stack frame for use-after-return: the
      # runtime only looks for that with detect_stack_use_after_return=1,
      # which the test command never sets, so it was code compiled into every
      # function with locals and never run. (Checking each access through a
      # call into the runtime instead of inline would compile a large unit a
      # sixth faster, but the renderers' tests then ran a third slower.)
      add_compile_options(--param=asan-use-after-return=0)
    endif()
  endif()
  if(QMV_SANITIZE MATCHES "undefined")
    # An undefined-behaviour report fails the test that caused it instead of
    # scrolling past in its output.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# QMV_FUZZ (Clang): every target is instrumented for libFuzzer's coverage, and
# the fuzz targets in fuzz/ link libFuzzer's own main (scripts/fuzz.sh).
option(QMV_FUZZ "Build the fuzz targets for libFuzzer (Clang)" OFF)
if(QMV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Outside headers that Clang's undefined-behaviour checks refuse (each named
  # with its reason in the file).
  if(QMV_SANITIZE MATCHES "undefined")
    add_compile_options(-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/sanitizer-ignorelist.txt)
  endif()
endif()
