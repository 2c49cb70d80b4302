# The main window's digital TV: the device open, the tuner graph, channels,
# the running programme and the channel scans, on the digital TV graph
# manager of capture/.
target_sources(qmv_frame PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MainFrmDvb.cpp)
target_link_libraries(qmv_frame PRIVATE qmv_capture_bda qmv_capture)

# Digital TV in the real main window on the virtual DVB adapter, through the
# real decoders to the virtual endpoint and the video area.
qmv_tests(qmv_frame_dvb_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MainFrmDvbTest.cpp ${PROJECT_SOURCE_DIR}/webserver/tests/WebTestClient.cpp
  LINKS qmv_frame qmv_capture_bda qmv_capture qmv_platform_bda qmv_graph qmv_routing qmv_app qmv_app_settings
        qmv_platform_dshow_mapper qmv_platform_dshow_filters qmv_platform_dshow_graph qmv_platform_registry
        qmv_platform_com qmv_platform_user qmv_platform_gdi)
if(TARGET qmv_frame_dvb_tests)
  qmv_resources(TARGET qmv_frame_dvb_tests SCRIPT ${PROJECT_SOURCE_DIR}/mainwindow/MainFrm.rc
                INCLUDES ${PROJECT_SOURCE_DIR}/routing)
  if(TARGET LAVSplitter)
    add_dependencies(qmv_frame_dvb_tests LAVSplitter LAVVideo LAVAudio)
  endif()
endif()
