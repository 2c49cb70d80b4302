# The event router between the player's windows.
qmv_library(qmv_common_events
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventRouter.cpp
  LINKS qmv_platform_base
  PRIVATE_LINKS qmv_platform_threads)
target_link_libraries(qmv_common INTERFACE qmv_common_events)

qmv_tests(qmv_common_events_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/EventRouterTest.cpp
  LINKS qmv_common_events qmv_platform_threads)
