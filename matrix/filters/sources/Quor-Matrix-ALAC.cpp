// The Quor-Matrix-ALAC filter library: one COM class, the matrix ALAC source.
#include "matrix/filters/common/MatrixLibrary.h"
#include "matrix/filters/sources/QuorMatrixAlacSource.h"

CFactoryTemplate g_Templates[] = {{kQuorMatrixAlacName, &CLSID_QuorMatrixAlac,
                                   quormatrix::QuorMatrixAlacSource::CreateInstance, nullptr, &sudQuorMatrixAlac}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
