# The player's DirectShow helpers: walking filter graphs, creating COM objects
# straight from library files, the property/resource/chapter bags and the null
# renderers.
qmv_library(qmv_common_dshow
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ComModules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DsmBags.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GraphHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NullRenderers.cpp
  LINKS qmv_platform_base qmv_platform_com qmv_platform_dshow qmv_platform_strmbase qmv_platform_text
        qmv_platform_modules
  PRIVATE_LINKS qmv_platform_registry qmv_platform_shell qmv_platform_fs qmv_common_paths)
target_link_libraries(qmv_common INTERFACE qmv_common_dshow)
# Device monikers come from the device enumerator's library; without it no
# display name parses.
if(TARGET qmv_platform_dshow_mapper)
  target_link_libraries(qmv_common_dshow PRIVATE qmv_platform_dshow_mapper)
  target_compile_definitions(qmv_common_dshow PRIVATE QMV_HAVE_DEVICE_MONIKERS=1)
endif()

if(QMV_BUILD_TESTS)
  # The miniature filter library the tests create objects from, in the shapes
  # the tests need (see the source). It links nothing of the layer.
  function(qmv_common_comtest_library target output)
    add_library(${target} SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/ComModuleTestLibrary.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${QMV_WARNINGS})
    target_compile_definitions(${target} PRIVATE ${ARGN})
    set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${output} SUFFIX ".ax")
  endfunction()
  qmv_common_comtest_library(qmv_common_comtest qmv_comobj_test)
  qmv_common_comtest_library(qmv_common_comtest_nounload qmv_comobj_nounload QMV_COMTEST_NO_UNLOAD)
  qmv_common_comtest_library(qmv_common_comtest_nofactory qmv_comobj_nofactory QMV_COMTEST_NO_FACTORY)
  qmv_common_comtest_library(qmv_common_comtest_gone qmv_comobj_gone QMV_COMTEST_GONE)
  set_target_properties(qmv_common_comtest_gone PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/comtest-out-of-path)
  qmv_common_comtest_library(qmv_common_comtest_needsgone qmv_comobj_needsgone QMV_COMTEST_NEEDS_GONE)
  target_link_libraries(qmv_common_comtest_needsgone PRIVATE qmv_common_comtest_gone)
  set_target_properties(qmv_common_comtest_needsgone PROPERTIES SKIP_BUILD_RPATH ON)
endif()

qmv_tests(qmv_common_dshow_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ComModulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DsmBagsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/GraphHelpersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/NullRenderersTest.cpp
  LINKS qmv_common_dshow qmv_platform_com qmv_platform_modules qmv_platform_registry qmv_platform_fs)
if(TARGET qmv_common_dshow_tests)
  add_dependencies(qmv_common_dshow_tests qmv_common_comtest qmv_common_comtest_nounload
                   qmv_common_comtest_nofactory qmv_common_comtest_needsgone)
  target_compile_definitions(qmv_common_dshow_tests PRIVATE
    QMV_COMTEST_LIB="$<TARGET_FILE:qmv_common_comtest>"
    QMV_COMTEST_NOUNLOAD="$<TARGET_FILE:qmv_common_comtest_nounload>"
    QMV_COMTEST_NOFACTORY="$<TARGET_FILE:qmv_common_comtest_nofactory>"
    QMV_COMTEST_NEEDSGONE="$<TARGET_FILE:qmv_common_comtest_needsgone>")
endif()
if(TARGET qmv_common_dshow_tests AND TARGET qmv_platform_dshow_graph)
  target_link_libraries(qmv_common_dshow_tests PRIVATE qmv_platform_dshow_graph)
  target_compile_definitions(qmv_common_dshow_tests PRIVATE QMV_HAVE_FILTER_GRAPH=1)
endif()
if(TARGET qmv_common_dshow_tests AND TARGET qmv_platform_dshow_mapper)
  target_link_libraries(qmv_common_dshow_tests PRIVATE qmv_platform_dshow_mapper)
  target_compile_definitions(qmv_common_dshow_tests PRIVATE QMV_HAVE_DEVICE_MONIKERS=1)
endif()
