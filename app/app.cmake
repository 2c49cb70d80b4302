# The profile store: settings in the per-user registry key or in an INI file.
qmv_library(qmv_app
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProfileStore.cpp ${CMAKE_CURRENT_LIST_DIR}/AppProfile.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Edition.cpp
  LINKS qmv_platform_base qmv_platform_text
  PRIVATE_LINKS qmv_platform_fs qmv_platform_registry qmv_platform_threads qmv_common_paths qmv_common_text)

qmv_tests(qmv_app_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ProfileStoreIniTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ProfileStoreFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ProfileStoreRegistryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/AppProfileTest.cpp
  LINKS qmv_app qmv_platform_fs qmv_platform_registry qmv_platform_threads qmv_common_paths
        qmv_test_allocation_meter)
