// The Quor-Matrix library: one class, the PCM transform.
#include "matrix/filters/common/MatrixLibrary.h"
#include "matrix/filters/transform/QuorMatrixFilter.h"

CFactoryTemplate g_Templates[] = {{kQuorMatrixTransformName, &CLSID_QuorMatrixTransform,
                                   QuorMatrixFilter::CreateInstance, nullptr, &sudQuorMatrixTransform}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
