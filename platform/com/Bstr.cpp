// BSTRs on the C heap: an 8-byte header whose second half is the byte length,
// the text, then a NUL WCHAR (and zero padding to a whole WCHAR).
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/com/oleauto.h"

namespace {

constexpr size_t kHeader = 8;

// A BSTR of `bytes` bytes, copied from `source` when given, zeroed otherwise.
BSTR AllocateBytes(const void* source, size_t bytes) {
  // The length must fit the 32-bit prefix, terminator and padding included.
  if (bytes > UINT_MAX - 2 * sizeof(WCHAR) - kHeader) return nullptr;
  size_t padded = (bytes + sizeof(WCHAR) - 1) / sizeof(WCHAR) * sizeof(WCHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + padded + sizeof(WCHAR)));
  if (!block) return nullptr;
  const auto length = static_cast<std::uint32_t>(bytes);
  std::memset(block, 0, kHeader);
  std::memcpy(block + kHeader - sizeof length, &length, sizeof length);
  if (source)
    std::memcpy(block + kHeader, source, bytes);
  else
    std::memset(block + kHeader, 0, bytes);
  std::memset(block + kHeader + bytes, 0, padded - bytes + sizeof(WCHAR));
  return reinterpret_cast<BSTR>(block + kHeader);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return AllocateBytes(psz, std::wcslen(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > (UINT_MAX - kHeader) / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(strIn, size_t{ui} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocateBytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  // The source may lie inside the old string: copy before freeing.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  if (!psz) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(std::wcslen(psz)));
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(reinterpret_cast<unsigned char*>(bstrString) - kHeader);
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  std::uint32_t length;
  std::memcpy(&length, reinterpret_cast<unsigned char*>(bstr) - sizeof length, sizeof length);
  return length;
}

UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }
