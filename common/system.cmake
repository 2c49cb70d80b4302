# System and shell helpers: file versions, the registry export.
qmv_library(qmv_common_system
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemHelpers.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_registry
  PRIVATE_LINKS qmv_platform_modules qmv_platform_threads qmv_platform_user qmv_platform_fs)
target_link_libraries(qmv_common INTERFACE qmv_common_system)

qmv_tests(qmv_common_system_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SystemHelpersTest.cpp
  LINKS qmv_common_system qmv_common_paths qmv_platform_fs qmv_platform_registry qmv_platform_threads
        qmv_platform_modules qmv_platform_user)
if(TARGET qmv_common_system_tests)
  qmv_resources(TARGET qmv_common_system_tests SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tests/SystemHelpersTest.rc)
endif()

