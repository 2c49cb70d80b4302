pkg_check_modules(QMV_SUBTITLES_LIBASS REQUIRED IMPORTED_TARGET libass)
qmv_library(qmv_subtitles_document
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/STS.cpp
    ${CMAKE_CURRENT_LIST_DIR}/STSStyle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SsaText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HtmlColorNames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/STSOpen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SsaReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimeLineReaders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MicroDvdReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SamiReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/STSWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StyleString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WebVtt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RealText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SubtitleSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XombieSubReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UsfValues.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Usf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibassSrt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibassBridge.cpp
  PRIVATE_LINKS PkgConfig::QMV_SUBTITLES_LIBASS qmv_common_dshow qmv_platform_mfc
  LINKS qmv_subpic qmv_platform_dshow qmv_platform_base qmv_platform_text qmv_platform_atl qmv_platform_gdi qmv_platform_fs qmv_platform_net qmv_platform_xml qmv_platform_com qmv_platform_threads qmv_common_text qmv_common_paths)

# Reference readers for the tests: libavformat with libavcodec's decoders, and libass.
pkg_check_modules(QMV_SUBTITLES_ORACLES REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libass)
qmv_tests(qmv_subtitles_document_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/DocumentTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/StyleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/SsaTextTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/TextFileTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/SsaReaderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/MicroDvdSamiTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/OracleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/WriterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/WebVttTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RealTextTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/SubtitleSearchTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/UrlTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/XombieSubTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/UsfTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/LibassSrtTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/LibassBridgeTest.cpp
  LINKS qmv_subtitles_document PkgConfig::QMV_SUBTITLES_ORACLES)
