# Helpers for the player's dialogs: combo boxes.
qmv_library(qmv_common_ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComboBoxHelpers.cpp
  LINKS qmv_platform_base qmv_platform_user
  PRIVATE_LINKS qmv_platform_gdi)
target_link_libraries(qmv_common INTERFACE qmv_common_ui)

qmv_tests(qmv_common_ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ComboBoxHelpersTest.cpp
  LINKS qmv_common_ui qmv_platform_user_controls qmv_platform_dialogs)
