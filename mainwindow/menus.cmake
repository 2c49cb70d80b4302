# The main window's menus and menu commands, driven on the real frame with
# WAV files made by the tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QMV_MENUS_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
qmv_tests(qmv_frame_menu_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmMenusTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmCommandsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmFullscreenTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/AutoHideFrameTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmDisplayModesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ChildViewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/DpiChangeFrameTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmTransportTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmDialogCommandsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmTrackMenusTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmNavigateTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmOptionHooksTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmSubtitleMenusTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmAudioCommandsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/EditListCommandsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmViewSwitchesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmWindowProcTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmTitlesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmRotationTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmDropTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/OpenedListsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmWebTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmThemedMenusTest.cpp
          ${PROJECT_SOURCE_DIR}/webserver/tests/WebTestClient.cpp
  LINKS qmv_frame qmv_dialogs_player qmv_dialogs_editlist qmv_dialogs_favorites qmv_graph qmv_routing qmv_app qmv_app_settings qmv_platform_dshow_mapper
        qmv_platform_dshow_filters qmv_platform_dshow_graph qmv_platform_registry qmv_platform_com
        qmv_platform_user qmv_webserver qmv_platform_shell PkgConfig::QMV_MENUS_SNDFILE)
if(TARGET qmv_frame_menu_tests)
  qmv_resources(TARGET qmv_frame_menu_tests SCRIPT ${PROJECT_SOURCE_DIR}/mainwindow/MainFrm.rc
                INCLUDES ${PROJECT_SOURCE_DIR}/routing)
  # The track menus' tests play Matroska files through LAV.
  if(TARGET LAVSplitter)
    add_dependencies(qmv_frame_menu_tests LAVSplitter LAVVideo LAVAudio)
  endif()
endif()
