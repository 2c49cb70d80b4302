# Run when a test program is linked (QMV_BATCH_LIST_ONLY: the listing alone)
# and by CTest before the tests (through the program's include file, see
# qmv_tests in Qmv.cmake): lists the program's tests and registers one CTest
# entry per test suite, running the suite's tests in one process
# (--gtest_filter=Suite.*). The test main gives each test of such a process
# fresh folders, environment and working folder, and ends the process naming
# the test that overran its time (QMV_TEST_TIMEOUT). The program's suites of
# one test share entries eight at a time. The suites named in
# QMV_BATCH_OWN_SUITES and disabled tests get one entry per test, as
# gtest_discover_tests gives them.
#
# Set by the include file: QMV_BATCH_PROGRAM, QMV_BATCH_LIST (the generated
# list, remade when the program is newer), QMV_BATCH_LABEL, QMV_BATCH_WORKDIR,
# QMV_BATCH_OWN_SUITES and QMV_BATCH_TEST_TIMEOUT (seconds per test).

if(NOT EXISTS "${QMV_BATCH_PROGRAM}")
  if(NOT QMV_BATCH_LIST_ONLY)
    add_test(${QMV_BATCH_LABEL}_NOT_BUILT ${QMV_BATCH_LABEL}_NOT_BUILT)
  endif()
  return()
endif()

if(QMV_BATCH_LIST_ONLY OR NOT EXISTS "${QMV_BATCH_LIST}" OR "${QMV_BATCH_PROGRAM}" IS_NEWER_THAN "${QMV_BATCH_LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${QMV_BATCH_LIST}")
  execute_process(
    COMMAND "${QMV_BATCH_PROGRAM}" --gtest_list_tests
    WORKING_DIRECTORY "${QMV_BATCH_WORKDIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Could not list the tests of ${QMV_BATCH_PROGRAM} (${status}):\n${listing}${errors}")
  endif()
  # Only names are needed: the comments after them (type and value
  # parameters) may hold any character, among them CMake's list separators.
  string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
  string(REGEX REPLACE "[][;\\\"$]" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(tests_${suite})
      set(disabled_${suite})
    elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)$")
      set(test "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_" OR test MATCHES "^DISABLED_")
        list(APPEND disabled_${suite} "${test}")
      else()
        list(APPEND tests_${suite} "${test}")
      endif()
    endif()
  endforeach()

  # The list holds what the listing found; the entries are made from it each
  # time (below), when the suites that keep a process per test and the names
  # other programs took are known.
  set(script "")
  foreach(suite IN LISTS suites)
    string(APPEND script "qmv_batch_listed([==[${suite}]==] [==[${tests_${suite}}]==] [==[${disabled_${suite}}]==])\n")
  endforeach()
  # Whole or not at all, for a CTest started while the build lists.
  file(WRITE "${QMV_BATCH_LIST}.new" "${script}")
  file(RENAME "${QMV_BATCH_LIST}.new" "${QMV_BATCH_LIST}")
endif()
if(QMV_BATCH_LIST_ONLY)
  return()
endif()

# Suite names are unique within a program only: an entry whose name another
# program took first gets its program's name after it.
function(qmv_batch_name name out)
  get_property(taken GLOBAL PROPERTY QMV_BATCH_NAMES)
  list(FIND taken "${name}" found)
  if(NOT found EQUAL -1)
    set(name "${name}@${QMV_BATCH_LABEL}")
  endif()
  set_property(GLOBAL APPEND PROPERTY QMV_BATCH_NAMES "${name}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

set(qmv_batch_common LABELS "${QMV_BATCH_LABEL}" WORKING_DIRECTORY "${QMV_BATCH_WORKDIR}")

# Tests run in one process. A test that skips does not mark the whole entry
# skipped (that would hide a failure beside it): the process answers 77 only
# when every one of its tests skipped.
function(qmv_batch_entry name filter count)
  qmv_batch_name("${name}" name)
  math(EXPR limit "${QMV_BATCH_TEST_TIMEOUT} * ${count} + 60")
  add_test("${name}" "${QMV_BATCH_PROGRAM}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES ${qmv_batch_common} TIMEOUT ${limit} COST ${count}
    SKIP_RETURN_CODE 77 ENVIRONMENT "QMV_TEST_TIMEOUT=${QMV_BATCH_TEST_TIMEOUT};QMV_TEST_SKIP_STATUS=77")
endfunction()

# A test in a process of its own.
function(qmv_batch_alone test)
  qmv_batch_name("${test}" name)
  add_test("${name}" "${QMV_BATCH_PROGRAM}" "--gtest_filter=${test}")
  set_tests_properties("${name}" PROPERTIES ${qmv_batch_common} TIMEOUT ${QMV_BATCH_TEST_TIMEOUT}
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# A suite's tests in one process, or each test in a process of its own. The
# suites of a single test are gathered (qmv_batch_singles) and run a few at a
# time in one process, named by their tests' names.
set(qmv_batch_singles)
function(qmv_batch_listed suite tests disabled)
  list(LENGTH tests count)
  list(FIND QMV_BATCH_OWN_SUITES "${suite}" own)
  if(NOT own EQUAL -1)
    foreach(test IN LISTS tests)
      qmv_batch_alone("${suite}.${test}")
    endforeach()
  elseif(count GREATER 1)
    qmv_batch_entry("${suite}.*" "${suite}.*" ${count})
  elseif(count EQUAL 1)
    set(qmv_batch_singles ${qmv_batch_singles} "${suite}.${tests}" PARENT_SCOPE)
  endif()
  # Shown as disabled, as gtest_discover_tests shows them; other tests run them.
  foreach(test IN LISTS disabled)
    qmv_batch_name("${suite}.${test}" name)
    add_test("${name}" "${QMV_BATCH_PROGRAM}" "--gtest_filter=${suite}.${test}" --gtest_also_run_disabled_tests)
    set_tests_properties("${name}" PROPERTIES ${qmv_batch_common} DISABLED TRUE)
  endforeach()
endfunction()

include("${QMV_BATCH_LIST}")

set(group)
list(LENGTH qmv_batch_singles left)
foreach(test IN LISTS qmv_batch_singles)
  list(APPEND group "${test}")
  math(EXPR left "${left} - 1")
  list(LENGTH group size)
  if(size EQUAL 8 OR left EQUAL 0)
    if(size EQUAL 1)
      qmv_batch_alone("${group}")
    else()
      string(REPLACE ";" ":" filter "${group}")
      qmv_batch_entry("${filter}" "${filter}" ${size})
    endif()
    set(group)
  endif()
endforeach()
