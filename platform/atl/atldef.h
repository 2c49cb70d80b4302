// What ATL's headers share: POSITION, the ATL exception and AtlThrow.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

#ifndef QMV_POSITION_DEFINED
#define QMV_POSITION_DEFINED
struct __POSITION {};
typedef __POSITION* POSITION;
#endif

#ifndef ATLASSERT
#define ATLASSERT(expr) ((void)0)
#endif

namespace ATL {

// What ATL throws for a failed HRESULT (E_INVALIDARG for a bad index,
// E_OUTOFMEMORY when memory runs out).
class CAtlException {
 public:
  CAtlException() noexcept : m_hr(E_FAIL) {}
  CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
  operator HRESULT() const noexcept { return m_hr; }
  HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

}  // namespace ATL

using ATL::AtlThrow;
using ATL::CAtlException;
