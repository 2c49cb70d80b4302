# Text, URL, charset, time-format and language-code helpers of the player.
qmv_library(qmv_common_text
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TextUtils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextUrl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextCharset.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimeFormat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LanguageCodes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LanguageTable.cpp
  LINKS qmv_platform_base qmv_platform_text qmv_platform_dshow
  PRIVATE_LINKS qmv_platform_shell qmv_platform_threads)
target_link_libraries(qmv_common INTERFACE qmv_common_text)

qmv_tests(qmv_common_text_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/TextUtilsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/TimeFormatTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/LanguageCodesTest.cpp
  LINKS qmv_common_text qmv_platform_text)
