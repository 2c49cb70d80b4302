find_package(PkgConfig REQUIRED)
pkg_check_modules(QMV_MINIZIP REQUIRED IMPORTED_TARGET minizip)

# The settings model (CAppSettings): every user option with its default, its
# load, upgrade and save over the profile.
qmv_library(qmv_app_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppSettings.cpp ${CMAKE_CURRENT_LIST_DIR}/KeyBindings.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp ${CMAKE_CURRENT_LIST_DIR}/AudioRendererList.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MediaHistory.cpp ${CMAKE_CURRENT_LIST_DIR}/RecentFileList.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EffectiveChoices.cpp ${CMAKE_CURRENT_LIST_DIR}/VendrakeApp.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SettingsExport.cpp ${CMAKE_CURRENT_LIST_DIR}/SingleInstance.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MediaFormats.cpp ${CMAKE_CURRENT_LIST_DIR}/FileTypes.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PlaylistContent.cpp ${CMAKE_CURRENT_LIST_DIR}/GlobalTables.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppHooks.cpp ${CMAKE_CURRENT_LIST_DIR}/RemoteControl.cpp
          ${CMAKE_CURRENT_LIST_DIR}/WinLircLines.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FileAssociations.cpp ${CMAKE_CURRENT_LIST_DIR}/LavPageSets.cpp ${CMAKE_CURRENT_LIST_DIR}/ShellDropTargets.cpp ${CMAKE_CURRENT_LIST_DIR}/PlaylistRestore.cpp
  LINKS qmv_app qmv_platform_base qmv_platform_text qmv_platform_com qmv_platform_atl qmv_platform_user
        qmv_platform_mfc qmv_capture
  PRIVATE_LINKS qmv_app_crash qmv_theme qmv_platform_shell qmv_platform_audio qmv_platform_gdi qmv_platform_uxtheme qmv_platform_modules qmv_placid_renderer qmv_common_dshow qmv_common_paths qmv_common_ui qmv_platform_registry qmv_platform_fs qmv_platform_dshow qmv_platform_dshow_mapper
                qmv_graph_filtermapper
                qmv_platform_crypto qmv_app_monitors qmv_common_text qmv_common_system qmv_common_log qmv_platform_comdlg qmv_platform_net PkgConfig::QMV_MINIZIP
                qmv_platform_threads qmv_subpic_presenter)

# The player program.
add_executable(qmv-senq ${CMAKE_CURRENT_LIST_DIR}/Main.cpp)
target_compile_options(qmv-senq PRIVATE ${QMV_WARNINGS})
target_link_libraries(qmv-senq PRIVATE qmv_app_settings qmv_routing qmv_frame qmv_platform_mfc_main qmv_platform_dshow_filters
                      qmv_dialogs_fileassoc qmv_dialogs_player qmv_filters_rar qmv_options)
qmv_resources(TARGET qmv-senq SCRIPT ${PROJECT_SOURCE_DIR}/mainwindow/MainFrm.rc INCLUDES ${PROJECT_SOURCE_DIR}/routing)

qmv_tests(qmv_app_settings_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/AppSettingsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/KeyBindingsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/CommandLineTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/MediaHistoryTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/VendrakeAppTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/SingleInstanceTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MediaFormatsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/FileTypesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/PlaylistContentTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/GlobalTablesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/AppHooksTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/RemoteControlTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/SecondEditionSettingsTest.cpp
  LINKS qmv_theme_test_util qmv_app_settings qmv_app qmv_placid_renderer qmv_platform_registry qmv_platform_fs qmv_common_paths
        qmv_platform_dshow_filters qmv_platform_user qmv_platform_audio qmv_platform_threads qmv_common_log qmv_platform_shell
        qmv_theme qmv_platform_gdiplus qmv_platform_uxtheme qmv_subpic_presenter qmv_graph_filtermapper
        qmv_platform_modules qmv_common_system qmv_platform_process)
if(QMV_BUILD_TESTS)
  add_dependencies(qmv_app_settings_tests qmv-senq qmv_modules_testdll qmv_graph_registration_module qmv_shell_drop)
  target_compile_definitions(qmv_app_settings_tests PRIVATE QMV_TEST_LIBRARY="$<TARGET_FILE:qmv_modules_testdll>"
                             QMV_REGISTRATION_MODULE="$<TARGET_FILE:qmv_graph_registration_module>"
                             QMV_SHELL_DROP="$<TARGET_FILE:qmv_shell_drop>")
  qmv_resources(TARGET qmv_app_settings_tests SCRIPT tests/FileTypesTest.rc
                INCLUDES ${PROJECT_SOURCE_DIR}/platform/resources/tests/data)
endif()
