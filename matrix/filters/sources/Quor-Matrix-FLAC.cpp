// The Quor-Matrix-FLAC filter library: one COM class, the matrix FLAC source.
#include "matrix/filters/common/MatrixLibrary.h"
#include "matrix/filters/sources/QuorMatrixFlacSource.h"

CFactoryTemplate g_Templates[] = {{kQuorMatrixFlacName, &CLSID_QuorMatrixFlac,
                                   quormatrix::QuorMatrixFlacSource::CreateInstance, nullptr, &sudQuorMatrixFlac}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
