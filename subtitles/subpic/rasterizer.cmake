pkg_check_modules(QMV_RASTERIZER_FT REQUIRED IMPORTED_TARGET freetype2)

qmv_library(qmv_subpic_rasterizer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/Rasterizer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RasterizerWiden.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RasterizerOverlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RasterizerBlend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RasterizerGlyph.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SubtitleColorConversion.cpp
  LINKS qmv_platform_base qmv_platform_gdi
  PRIVATE_LINKS PkgConfig::QMV_RASTERIZER_FT)
# The blur's loops are written for the vectoriser.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/RasterizerOverlay.cpp PROPERTIES COMPILE_OPTIONS -O3)

qmv_tests(qmv_subpic_rasterizer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/RasterizerOutlineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RasterizerOverlayTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RasterizerBlendTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RasterizerGlyphTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/RasterizerClipTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/SubtitleColorConversionTest.cpp
  LINKS qmv_subpic_rasterizer PkgConfig::QMV_RASTERIZER_FT)
