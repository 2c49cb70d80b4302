// The frame every matrix filter library shares.
//
// Each of the six libraries (Quor-Matrix-ALAC, Quor-Matrix-FLAC,
// Quor-Matrix-WAV, Quor-Matrix, Quor-Matrix-Renderer, Quor-Matrix-AC3) is an
// in-process COM server holding exactly one DirectShow filter class. It
// defines one class-factory template over its class's set-up record:
//
//   #include "matrix/filters/common/MatrixLibrary.h"
//
//   CFactoryTemplate g_Templates[] = {{kQuorMatrixWavName, &CLSID_QuorMatrixWav,
//                                      QuorMatrixWavSource::CreateInstance, nullptr,
//                                      &sudQuorMatrixWav}};
//   int g_cTemplates = 1;
//
// and is built with qmv_matrix_filter_library() (matrix/filters/common/
// CMakeLists.txt), which gives it the four exports:
// - DllGetClassObject, DllCanUnloadNow: the base classes' class factory over
//   the template (qmv_platform_strmbase_dllentry);
// - DllRegisterServer, DllUnregisterServer: AMovieDllRegisterServer2 with
//   register on or off (MatrixExports.cpp). Registering writes
//   HKCR\CLSID\{clsid} (the filter name, InprocServer32 = the library's path,
//   ThreadingModel "Both") and the filter-mapper entry in the DirectShow
//   filter category with merit 0x200000 and the template's pins;
//   unregistering removes both. A mapper answer of "file not found" counts as
//   success.
// There is no DllMain: the base classes find the library's own module from
// the address of its template table when they need its path.
//
// Creation functions report E_OUTOFMEMORY when the object cannot be
// allocated; the sources refuse an outer object with CLASS_E_NOAGGREGATION,
// the transform and the renderers pass it to their base class.
//
// Also here: the control interfaces (MatrixInterfaces.h), the 5.1 float media
// type (MatrixMediaType.h), the registry reads of Software\Quor-Matrix
// (MatrixSettings.h), the log files (MatrixLog.h, SourceLogs.h) and the
// compare hashes (CompareLog.h).
#pragma once

#include "matrix/filters/common/CompareLog.h"
#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "matrix/filters/common/MatrixLog.h"
#include "matrix/filters/common/MatrixMediaType.h"
#include "matrix/filters/common/MatrixSettings.h"
#include "matrix/filters/common/SourceLogs.h"
#include "platform/dshow/baseclasses/dllsetup.h"

STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();
