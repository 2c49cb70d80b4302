# Snapshots, thumbnail sheets, saved subtitles and Open Directory: part of the
# frame library.
# The sheet's frames are scaled with stb's resizer.
pkg_check_modules(QMV_FRAME_STB REQUIRED IMPORTED_TARGET stb)
target_sources(qmv_frame PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MainFrmSnapshots.cpp ${CMAKE_CURRENT_LIST_DIR}/MainFrmSaveSubtitle.cpp)
target_link_libraries(qmv_frame PRIVATE PkgConfig::QMV_FRAME_STB qmv_subtitles_render qmv_platform_shell)

# Tested in the real main window with films made by ffmpeg, beside the other
# pictures of the video area.
if(TARGET qmv_video_area_tests)
  target_sources(qmv_video_area_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests/SnapshotCommandsTest.cpp)
  target_link_libraries(qmv_video_area_tests PRIVATE qmv_platform_gdiplus qmv_panels_playlistbar)
endif()
