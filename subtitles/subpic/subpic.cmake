pkg_check_modules(QMV_SUBPIC_STB REQUIRED IMPORTED_TARGET stb)

qmv_library(qmv_subpic
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SubPicImpl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MemSubPic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SubPicQueueImpl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DualSubPicProvider.cpp
  LINKS qmv_platform_base qmv_platform_com qmv_platform_strmbase qmv_platform_gdi qmv_platform_threads
  PRIVATE_LINKS PkgConfig::QMV_SUBPIC_STB)

pkg_check_modules(QMV_SUBPIC_TEST_DEPS REQUIRED IMPORTED_TARGET libswscale libavutil)
qmv_tests(qmv_subpic_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/SubPicImplTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/MemSubPicTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/SubPicQueueTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/DualSubPicProviderTest.cpp
  LINKS qmv_subpic PkgConfig::QMV_SUBPIC_TEST_DEPS)

# The subtitle side of the video presenters, and the bridge to outside
# subtitle filters that render by themselves.
qmv_library(qmv_subpic_presenter
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SubPicAllocatorPresenterImpl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/XySubPicProvider.cpp
  LINKS qmv_subpic qmv_platform_atl qmv_platform_text qmv_platform_user qmv_platform_process)

qmv_tests(qmv_subpic_presenter_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SubPicAllocatorPresenterTest.cpp
  LINKS qmv_subpic_presenter)

# Subpictures in Direct3D 9 textures, for the Direct3D 9 presenters.
qmv_library(qmv_subpic_dx9
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DX9SubPic.cpp
  LINKS qmv_subpic qmv_platform_d3d9)

qmv_tests(qmv_subpic_dx9_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/DX9SubPicTest.cpp
  LINKS qmv_subpic_dx9 qmv_subpic qmv_platform_d3d9 qmv_platform_user)

# Subpictures drawn onto a Direct3D 11 render target, for the outside
# renderers that call back with a Direct3D 11 device.
qmv_library(qmv_subpic_dx11
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DX11SubPic.cpp
  LINKS qmv_subpic qmv_platform_d3d11 qmv_platform_dxgi)

qmv_tests(qmv_subpic_dx11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/DX11SubPicTest.cpp
  LINKS qmv_subpic_dx11 qmv_subpic qmv_subtitles_render qmv_platform_d3d11 qmv_platform_d3dcompiler qmv_platform_dxgi
        qmv_platform_modules)
