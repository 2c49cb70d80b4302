# The crash handler: the unhandled-exception filter and its message.
qmv_library(qmv_app_crash
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CrashHandler.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_diag
  PRIVATE_LINKS qmv_platform_modules qmv_platform_shell qmv_platform_threads qmv_platform_user qmv_platform_mfc)

if(QMV_BUILD_TESTS)
  # Small libraries under the names of outside components, for faults that
  # happen inside them.
  foreach(name nvwgf2umx KernelBase)
    add_library(qmv_crash_${name} SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/CrashLibrary.cpp)
    set_target_properties(qmv_crash_${name} PROPERTIES PREFIX "" OUTPUT_NAME "${name}" SUFFIX ".dll"
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/crash-tests)
  endforeach()
endif()
qmv_tests(qmv_app_crash_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/CrashHandlerTest.cpp
  LINKS qmv_app_crash qmv_app_settings qmv_app qmv_platform_diag qmv_platform_modules qmv_platform_fs
        qmv_platform_user qmv_platform_threads)
if(TARGET qmv_app_crash_tests)
  add_dependencies(qmv_app_crash_tests qmv_crash_nvwgf2umx qmv_crash_KernelBase)
  target_compile_definitions(qmv_app_crash_tests PRIVATE QMV_CRASH_LIBRARIES="${CMAKE_BINARY_DIR}/bin/crash-tests")
endif()
