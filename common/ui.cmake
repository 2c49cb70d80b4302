# Helpers for the player's windows and dialogs: combo boxes, check boxes, the
# system's fonts and the clipboard.
qmv_library(qmv_common_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComboBoxHelpers.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowHelpers.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_user qmv_platform_gdi
  PRIVATE_LINKS qmv_platform_process qmv_platform_com qmv_platform_fs qmv_platform_shell)
target_link_libraries(qmv_common INTERFACE qmv_common_ui)

qmv_tests(qmv_common_ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ComboBoxHelpersTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/WindowHelpersTest.cpp
  LINKS qmv_common_ui qmv_platform_user_controls qmv_platform_dialogs qmv_platform_process qmv_platform_com
        qmv_platform_fs)
