# The player's translations: the language table and the switch of the
# framework's resource module.
qmv_library(qmv_common_lang
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LanguageResources.cpp
  LINKS qmv_platform_base qmv_platform_text
  PRIVATE_LINKS qmv_common_paths qmv_common_system qmv_platform_fs qmv_platform_mfc qmv_platform_modules
                qmv_platform_shell qmv_platform_user qmv_platform_threads)
target_link_libraries(qmv_common INTERFACE qmv_common_lang)

if(QMV_BUILD_TESTS)
  # Packs of the right version (German, Hebrew) and of another (French).
  foreach(pack de:1.2.1.0 he:1.2.1.0 fr:1.2.1.5)
    string(REPLACE ":" ";" parts ${pack})
    list(GET parts 0 code)
    list(GET parts 1 version)
    add_library(qmv_test_langpack_${code} SHARED ${CMAKE_CURRENT_LIST_DIR}/tests/LanguagePack.cpp)
    set_target_properties(qmv_test_langpack_${code} PROPERTIES PREFIX "" OUTPUT_NAME "qmvresources.${code}" SUFFIX ".dll")
    qmv_resources(TARGET qmv_test_langpack_${code} SCRIPT ${CMAKE_CURRENT_LIST_DIR}/tests/LanguagePack.rc)
    qmv_version_info(TARGET qmv_test_langpack_${code} VERSION ${version})
  endforeach()

  qmv_tests(qmv_common_lang_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LanguageResourcesTest.cpp
    LINKS qmv_common_lang qmv_common_paths qmv_platform_mfc qmv_platform_user qmv_platform_resources
          qmv_platform_modules qmv_platform_fs)
  add_dependencies(qmv_common_lang_tests qmv_test_langpack_de qmv_test_langpack_he qmv_test_langpack_fr)
  target_compile_definitions(qmv_common_lang_tests PRIVATE
    QMV_LANGPACK_DE="$<TARGET_FILE:qmv_test_langpack_de>"
    QMV_LANGPACK_HE="$<TARGET_FILE:qmv_test_langpack_he>"
    QMV_LANGPACK_FR="$<TARGET_FILE:qmv_test_langpack_fr>")
endif()
