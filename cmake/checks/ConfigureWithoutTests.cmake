# Configures the suite as scripts/run.sh does, without its tests, in a folder
# of its own: a test-only target named outside `if(QMV_BUILD_TESTS)` fails it.
# cmake -DSOURCE=<suite> -DBINARY=<empty folder> -DGENERATOR=<generator> -P ConfigureWithoutTests.cmake
file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release
          -DQMV_BUILD_TESTS=OFF
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring without tests failed (${result}):\n${output}")
endif()
# Nothing of the tests is left in what was generated.
if(EXISTS "${BINARY}/build.ninja")
  file(READ "${BINARY}/build.ninja" rules)
endif()
string(FIND "${rules}" "qmv_test_main" found)
if(NOT found EQUAL -1)
  message(FATAL_ERROR "configured without tests, the build still makes the test main")
endif()
file(REMOVE_RECURSE "${BINARY}")
