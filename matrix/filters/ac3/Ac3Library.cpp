// The exports of Quor-Matrix-AC3: its one filter class, registered with
// MERIT_DO_NOT_USE so that only a host that asks for it by class identifier
// ever inserts it.
#include "matrix/filters/ac3/Ac3Renderer.h"
#include "matrix/filters/common/MatrixLibrary.h"

CFactoryTemplate g_Templates[] = {{kQuorMatrixAc3RendererName, &CLSID_QuorMatrixAc3Renderer,
                                   qmv::matrix::Ac3Renderer::CreateInstance, nullptr, &sudQuorMatrixAc3Renderer}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
