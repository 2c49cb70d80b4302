// The Quor-Matrix-WAV filter library: one COM class, the matrix WAV source.
#include "matrix/filters/common/MatrixLibrary.h"
#include "matrix/filters/sources/QuorMatrixWavSource.h"

CFactoryTemplate g_Templates[] = {{kQuorMatrixWavName, &CLSID_QuorMatrixWav,
                                   quormatrix::QuorMatrixWavSource::CreateInstance, nullptr, &sudQuorMatrixWav}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
