// The Quor-Matrix-Renderer library: its one class-factory template. The
// exports come from the matrix libraries' shared frame.
#include "matrix/filters/common/MatrixLibrary.h"
#include "matrix/filters/renderer/MatrixWasapiRenderer.h"

CFactoryTemplate g_Templates[] = {{kQuorMatrixRendererName, &CLSID_QuorMatrixRenderer,
                                   qmv::matrix::MatrixWasapiRenderer::CreateInstance, nullptr, &sudQuorMatrixRenderer}};
int g_cTemplates = 1;
