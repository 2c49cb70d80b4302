# The video area and the renderer's window in it: part of the frame library.
target_sources(qmv_frame PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ChildView.cpp ${CMAKE_CURRENT_LIST_DIR}/MainFrmVideo.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/FullscreenWnd.cpp ${CMAKE_CURRENT_LIST_DIR}/MainFrmFullscreenWnd.cpp
                                 ${PROJECT_SOURCE_DIR}/playback/PostBuild.cpp)
target_link_libraries(qmv_frame PRIVATE qmv_mainwindow_core)

# Video in the main window: files made by ffmpeg opened through the frame's
# doors and looked at in the video area's pixels.
qmv_tests(qmv_video_area_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/VideoAreaTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/FullscreenWndTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/StatisticsBarTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ColorControlsFrameTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/RendererOsdModeTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/FrameStepFrameTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/CaptureFrameTest.cpp
  LINKS qmv_frame qmv_mainwindow_core qmv_graph qmv_routing qmv_app qmv_app_settings qmv_platform_dshow_mapper
        qmv_platform_dshow_filters qmv_platform_dshow_graph qmv_platform_registry qmv_platform_com
        qmv_platform_user qmv_platform_gdi qmv_capture qmv_platform_audio)
if(TARGET qmv_video_area_tests)
  qmv_resources(TARGET qmv_video_area_tests SCRIPT ${PROJECT_SOURCE_DIR}/mainwindow/MainFrm.rc
                INCLUDES ${PROJECT_SOURCE_DIR}/routing)
  if(TARGET LAVSplitter)
    add_dependencies(qmv_video_area_tests LAVSplitter LAVVideo LAVAudio)
  endif()
endif()
