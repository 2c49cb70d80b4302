# The main window's online subtitles and stream extraction, on the real frame
# against a local subtitle service and Debian's yt-dlp.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QMV_FRAME_ONLINE_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
qmv_tests(qmv_frame_online_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmOnlineTest.cpp ${PROJECT_SOURCE_DIR}/webserver/tests/WebTestClient.cpp
  LINKS qmv_frame qmv_online qmv_online_dialog qmv_graph qmv_routing qmv_app qmv_app_settings qmv_platform_dshow_mapper
        qmv_platform_dshow_filters qmv_platform_dshow_graph qmv_platform_registry qmv_platform_com qmv_platform_user
        qmv_platform_comctl qmv_subpic_presenter qmv_subtitles_render PkgConfig::QMV_FRAME_ONLINE_SNDFILE)
if(TARGET qmv_frame_online_tests)
  qmv_resources(TARGET qmv_frame_online_tests SCRIPT ${PROJECT_SOURCE_DIR}/mainwindow/MainFrm.rc
                INCLUDES ${PROJECT_SOURCE_DIR}/routing)
  if(TARGET LAVSplitter)
    add_dependencies(qmv_frame_online_tests LAVSplitter LAVVideo LAVAudio)
  endif()
endif()
