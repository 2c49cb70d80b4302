# The main window (CMainFrame): its shell here, its media pipeline in
# playback/, one library. It sits above the graph manager and the audio
# routing, whose commands it calls. Programs that show the main window compile
# routing's EqualizerDialog.rc and ArtView.rc and panels' Bars.rc into their
# resources.
qmv_library(qmv_frame
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MainFrm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmBars.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmEdition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmMouse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmPlaylist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmSubresync.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmOsd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmMenus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmView.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmOpen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmSteps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmFavorites.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmDisplayModes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmFullscreen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmOptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmControlState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmTheme.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmTrackCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmAudioCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmRendererCommands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmWindowProc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmTitles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmTransport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmTrackMenus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmNavigate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmDvd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmRecentFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmGeometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmWeb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmTray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmOnline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmStreams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmColorControls.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmRotation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmTaskbar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmDrop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShellDropFrame.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmEditList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmCapture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainFrmTuner.cpp
    ${PROJECT_SOURCE_DIR}/playback/OpenClose.cpp
    ${PROJECT_SOURCE_DIR}/playback/DvdGraph.cpp
    ${PROJECT_SOURCE_DIR}/playback/GraphEvents.cpp
    ${PROJECT_SOURCE_DIR}/playback/HandOver.cpp
    ${PROJECT_SOURCE_DIR}/playback/Seeking.cpp
    ${PROJECT_SOURCE_DIR}/playback/StatusMessages.cpp
    ${PROJECT_SOURCE_DIR}/playback/Timers.cpp
    ${PROJECT_SOURCE_DIR}/playback/FrameStatistics.cpp
  LINKS qmv_playback_rules qmv_panels_timers qmv_graph qmv_routing qmv_routing_dialogs qmv_panels_bars qmv_panels_playlistbar qmv_panels_subresyncbar qmv_panels_osd qmv_panels_mouse qmv_panels_preview qmv_platform_mfc
        qmv_platform_com qmv_platform_dshow qmv_platform_capture
  PRIVATE_LINKS qmv_platform_threads qmv_platform_process qmv_app_settings qmv_platform_user qmv_theme qmv_common_dshow qmv_common_ui qmv_options qmv_dialogs_transport qmv_dialogs_lcd qmv_dialogs_player qmv_dialogs_editlist qmv_dialogs_about
                qmv_dialogs_favorites qmv_mainwindow_core qmv_platform_dwm qmv_webserver qmv_platform_shell
                qmv_online qmv_online_dialog qmv_platform_net qmv_common_disc qmv_capture)
