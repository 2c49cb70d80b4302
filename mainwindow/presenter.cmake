# The main window driving the player's own video presenters: part of the
# frame library.
target_sources(qmv_frame PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MainFrmPresenter.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/MainFrmShaders.cpp)
target_link_libraries(qmv_frame PRIVATE qmv_video_presenters qmv_video_shaders qmv_video_shaderfiles qmv_video_sync_clock)

