/*
 * Fills the out parameters of two COM calls; the caller must release the string or graph reference
 * it receives.
 */
#include "filters/internal/readers/ReaderCommon.h"

#include <cstring>
#include <cwchar>

#include "platform/com/objbase.h"

HRESULT CopyLoadedName(const CStringW& name, LPOLESTR* ppszFileName) {
  if (!ppszFileName) return E_POINTER;
  // The extra character copies the terminator too.
  size_t bytes = (static_cast<size_t>(name.GetLength()) + 1) * sizeof(WCHAR);
  *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*ppszFileName) return E_OUTOFMEMORY;
  std::memcpy(*ppszFileName, name.GetString(), bytes);
  return S_OK;
}

HRESULT FillFilterInfo(const wchar_t* name, IFilterGraph* graph, FILTER_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  std::memset(pInfo, 0, sizeof(*pInfo));
  // wcsncpy adds no terminator when the name fills the count.
  std::wcsncpy(pInfo->achName, name, 127);
  pInfo->achName[127] = 0;
  pInfo->pGraph = graph;
  if (graph) graph->AddRef();
  return S_OK;
}
