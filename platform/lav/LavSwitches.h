// The decoders' tables of switches, one per codec or format: a kind outside
// the table reads as off, and setting one is refused.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

namespace qmv::lav {

template <class Kind, std::size_t N>
BOOL SwitchOf(const BOOL (&table)[N], Kind kind) {
  const long long at = static_cast<long long>(kind);
  return at >= 0 && at < static_cast<long long>(N) ? table[at] : FALSE;
}

template <class Kind, std::size_t N>
HRESULT SetSwitch(BOOL (&table)[N], Kind kind, BOOL on) {
  const long long at = static_cast<long long>(kind);
  if (at < 0 || at >= static_cast<long long>(N)) return E_INVALIDARG;
  table[at] = on;
  return S_OK;
}

}  // namespace qmv::lav
