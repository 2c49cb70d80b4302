# Media GUID, codec and channel-layout names, and the texts that describe a
# DirectShow media type to people.
qmv_library(qmv_common_media
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MediaTypeNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaGuidTable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MediaTypeDescription.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VideoFrameHelpers.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_dshow qmv_platform_strmbase
  PRIVATE_LINKS qmv_platform_com qmv_common_dshow)
target_link_libraries(qmv_common INTERFACE qmv_common_media)

qmv_tests(qmv_common_media_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/MediaTypeNamesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/MediaTypeDescriptionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/VideoFrameHelpersTest.cpp
  LINKS qmv_common_media qmv_platform_strmbase qmv_platform_com)
