// VARIANT lifetime, copies and the common type conversions.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <string>

#include "platform/base/utf.h"
#include "platform/com/oleauto.h"

namespace {

// Lists the types a variant may hold by itself. Being listed does not make a type convertible:
// VT_CY, VT_DATE and VT_DECIMAL can be copied, but ToNumber turns them down.
bool IsPlainType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN: case VT_DECIMAL: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Records need IRecordInfo, which this layer does not have; arrays hold the
// element types SAFEARRAY supports.
bool IsValidVariantType(VARTYPE vt) {
  if (vt & VT_ARRAY) {
    const VARTYPE element = vt & VT_TYPEMASK;
    // Any flag bit besides the array and by-reference ones disqualifies the type.
    return (vt & ~(VT_ARRAY | VT_BYREF | VT_TYPEMASK)) == 0 && element != VT_EMPTY && element != VT_NULL &&
           (IsPlainType(element) || element == VT_VARIANT);
  }
  if (vt & VT_BYREF) return IsPlainType(vt & ~VT_BYREF) || (vt & ~VT_BYREF) == VT_VARIANT;
  return IsPlainType(vt);
}

// A numeric value on its way between types: exact for every integer type.
struct Number {
  // Selects the field that counts: `value` when true, `integer` otherwise.
  bool real = false;
  __int128 integer = 0;
  double value = 0;
};

// Created once and kept for the whole process. It makes strtod_l expect a point as decimal
// separator whatever locale the program has set.
locale_t CLocale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

bool EqualNoCase(const std::wstring& a, const wchar_t* b) {
  size_t n = std::wcslen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// Reads text as a number, ignoring spaces and tabs around it. Text of digits alone, with an
// optional sign, stays an exact integer, so 18446744073709551615 reaches VT_UI8 without the
// rounding a double would cause; the rest goes through strtod_l.
HRESULT ParseNumber(BSTR text, Number& out) {
  std::wstring wide(text ? text : L"", SysStringLen(text));
  size_t first = wide.find_first_not_of(L" \t");
  size_t last = wide.find_last_not_of(L" \t");
  if (first == std::wstring::npos) return DISP_E_TYPEMISMATCH;
  std::string narrow = qmv::platform::WideToUtf8(wide.substr(first, last - first + 1));
  size_t at = (narrow[0] == '-' || narrow[0] == '+') ? 1 : 0;
  // A lone sign fails the size test and goes on to strtod_l, which finds no number in it.
  if (at < narrow.size() && narrow.find_first_not_of("0123456789", at) == std::string::npos) {
    __int128 value = 0;
    for (size_t i = at; i < narrow.size(); ++i) {
      value = value * 10 + (narrow[i] - '0');
      // Stops the accumulation at 2^80, far above any integer type here and low enough that the
      // next multiplication by ten still fits 128 bits.
      if (value > (static_cast<__int128>(1) << 80)) return DISP_E_OVERFLOW;
    }
    out.integer = narrow[0] == '-' ? -value : value;
    return S_OK;
  }
  char* end = nullptr;
  errno = 0;
  double value = strtod_l(narrow.c_str(), &end, CLocale());
  // The whole text has to be used up, so "12abc" is a type mismatch and not 12.
  if (end == narrow.c_str() || *end != '\0' || std::isnan(value)) return DISP_E_TYPEMISMATCH;
  // ERANGE is also set when a value is too small; only an infinite result such as that of "1e999"
  // is an overflow.
  if (errno == ERANGE && std::isinf(value)) return DISP_E_OVERFLOW;
  out.real = true;
  out.value = value;
  return S_OK;
}

// Brings a source value into the one form all numeric targets are made from. An empty variant
// counts as 0; types without a case, VT_NULL among them, are a type mismatch.
HRESULT ToNumber(const VARIANT& v, Number& out) {
  switch (v.vt) {
    case VT_EMPTY: out.integer = 0; return S_OK;
    case VT_I1: out.integer = v.cVal; return S_OK;
    case VT_UI1: out.integer = v.bVal; return S_OK;
    case VT_I2: out.integer = v.iVal; return S_OK;
    case VT_UI2: out.integer = v.uiVal; return S_OK;
    case VT_I4: out.integer = v.lVal; return S_OK;
    case VT_UI4: out.integer = v.ulVal; return S_OK;
    case VT_INT: out.integer = v.intVal; return S_OK;
    case VT_UINT: out.integer = v.uintVal; return S_OK;
    case VT_I8: out.integer = v.llVal; return S_OK;
    case VT_UI8: out.integer = v.ullVal; return S_OK;
    // True is -1 as a number, the value of VARIANT_TRUE, and any nonzero field counts as true.
    case VT_BOOL: out.integer = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: out.real = true; out.value = v.fltVal; return S_OK;
    case VT_R8: out.real = true; out.value = v.dblVal; return S_OK;
    case VT_BSTR: {
      std::wstring text(v.bstrVal ? v.bstrVal : L"", SysStringLen(v.bstrVal));
      // The words are tried before ParseNumber, which would reject them as not numeric.
      if (EqualNoCase(text, L"True")) { out.integer = -1; return S_OK; }
      if (EqualNoCase(text, L"False")) { out.integer = 0; return S_OK; }
      return ParseNumber(v.bstrVal, out);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Whole numbers from reals round half to even, as Automation does.
HRESULT ToInteger(const Number& n, __int128 low, __int128 high, __int128& out) {
  if (n.real) {
    // With the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
    double rounded = std::nearbyint(n.value);
    // The limits may themselves round as doubles: the VT_I8 maximum 9223372036854775807 becomes
    // 9223372036854775808, so a value of 2^63 passes here and is refused by the exact comparison
    // after the cast.
    if (!std::isfinite(rounded) || rounded < static_cast<double>(low) || rounded > static_cast<double>(high))
      return DISP_E_OVERFLOW;
    out = static_cast<__int128>(rounded);
    // Doubles near the top of the range may round past it.
    if (out < low || out > high) return DISP_E_OVERFLOW;
    return S_OK;
  }
  if (n.integer < low || n.integer > high) return DISP_E_OVERFLOW;
  out = n.integer;
  return S_OK;
}

// The field's own type supplies the range, so 300 into a VT_UI1 field is an overflow and the field
// stays unwritten.
template <class T>
HRESULT Store(const Number& n, T& field) {
  __int128 value;
  HRESULT hr = ToInteger(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), value);
  if (SUCCEEDED(hr)) field = static_cast<T>(value);
  return hr;
}

std::wstring IntegerText(__int128 value) {
  bool negative = value < 0;
  // Adding 1 before negating keeps even the most negative value in range: -5 becomes -(-4) + 1 =
  // 5.
  unsigned __int128 magnitude = negative ? static_cast<unsigned __int128>(-(value + 1)) + 1 : value;
  std::wstring digits;
  // The body runs at least once, so 0 yields "0" and not an empty string.
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude);
  return negative ? L"-" + digits : digits;
}

// Rounding to 15 digits hides binary noise: 0.1 + 0.2 gives "0.3".
std::wstring RealText(double value) {
  char text[64];
  // Fifteen significant digits, the precision Automation shows for a double.
  std::snprintf(text, sizeof text, "%.15G", value);
  return qmv::platform::Utf8ToWide(text);
}

HRESULT ToText(const VARIANT& v, USHORT flags, std::wstring& out) {
  if (v.vt == VT_EMPTY) {
    out.clear();
    return S_OK;
  }
  // Handled ahead of the numbers because the flags may ask for words; without them the text is
  // "-1" or "0".
  if (v.vt == VT_BOOL) {
    bool value = v.boolVal != VARIANT_FALSE;
    out = (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) ? (value ? L"True" : L"False") : (value ? L"-1" : L"0");
    return S_OK;
  }
  Number n;
  HRESULT hr = ToNumber(v, n);
  if (FAILED(hr)) return hr;
  out = n.real ? RealText(n.value) : IntegerText(n.integer);
  return S_OK;
}

HRESULT Convert(const VARIANT& source, USHORT flags, VARTYPE vt, VARIANT& result) {
  // Set before the value exists. On failure the type would name a field that was never filled, so
  // VariantChangeType resets it to VT_EMPTY before anything could clear it.
  result.vt = vt;
  if (vt == VT_EMPTY) return source.vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) {
    std::wstring text;
    HRESULT hr = ToText(source, flags, text);
    if (FAILED(hr)) return hr;
    result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return result.bstrVal ? S_OK : E_OUTOFMEMORY;
  }
  Number n;
  HRESULT hr = ToNumber(source, n);
  if (FAILED(hr)) return hr;
  switch (vt) {
    case VT_BOOL:
      // Compared without rounding, so 0.5 is true.
      result.boolVal = (n.real ? n.value != 0 : n.integer != 0) ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VT_R8:
      result.dblVal = n.real ? n.value : static_cast<double>(n.integer);
      return S_OK;
    case VT_R4: {
      double value = n.real ? n.value : static_cast<double>(n.integer);
      // Checked as a double, before narrowing; infinities are refused here too.
      if (std::fabs(value) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      result.fltVal = static_cast<float>(value);
      return S_OK;
    }
    case VT_I1: return Store(n, result.cVal);
    case VT_UI1: return Store(n, result.bVal);
    case VT_I2: return Store(n, result.iVal);
    case VT_UI2: return Store(n, result.uiVal);
    case VT_I4: return Store(n, result.lVal);
    case VT_UI4: return Store(n, result.ulVal);
    case VT_INT: return Store(n, result.intVal);
    case VT_UINT: return Store(n, result.uintVal);
    case VT_I8: return Store(n, result.llVal);
    case VT_UI8: return Store(n, result.ullVal);
    default: return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

// Sets the type without looking at the old contents, so it suits uninitialized memory but would
// leak a value still owned.
void VariantInit(VARIANTARG* pvarg) {
  if (pvarg) pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!IsValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if ((pvarg->vt & VT_ARRAY) && !(pvarg->vt & VT_BYREF)) {
    // The array refuses while locked; the variant then keeps its type and stays the owner.
    const HRESULT hr = SafeArrayDestroy(pvarg->parray);
    if (FAILED(hr)) return hr;
  } else if (!(pvarg->vt & VT_BYREF)) {
    switch (pvarg->vt) {
      case VT_BSTR: SysFreeString(pvarg->bstrVal); break;
      case VT_UNKNOWN:
        if (pvarg->punkVal) pvarg->punkVal->Release();
        break;
      case VT_DISPATCH:
        if (pvarg->pdispVal) reinterpret_cast<IUnknown*>(pvarg->pdispVal)->Release();
        break;
      default: break;
    }
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

// Makes an independent copy of what the source owns, except that interfaces are shared by
// reference and by-reference variants keep pointing at the same storage. The destination must be
// initialized, because its old value is cleared.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *pvargSrc;
  if ((copy.vt & VT_ARRAY) && !(copy.vt & VT_BYREF)) {
    if (HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray); FAILED(hr)) return hr;
  } else if (!(copy.vt & VT_BYREF)) {
    if (copy.vt == VT_BSTR && copy.bstrVal) {
      copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                           SysStringByteLen(pvargSrc->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if (copy.vt == VT_UNKNOWN && copy.punkVal) {
      copy.punkVal->AddRef();
    } else if (copy.vt == VT_DISPATCH && copy.pdispVal) {
      reinterpret_cast<IUnknown*>(copy.pdispVal)->AddRef();
    }
  }
  // Left until the copy is complete, so a failed allocation does not cost the destination its old
  // value.
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    // The destination could not be cleared, so the copy has no owner and is released here.
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  // The target may not be a reference, as the result would have no storage to point at.
  if (!IsValidVariantType(pvarSrc->vt) || !IsValidVariantType(vt) || (vt & VT_BYREF)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  // Equal types need no conversion, which is how arrays and types such as VT_DATE still succeed.
  if (pvarSrc->vt == vt) {
    hr = VariantCopy(&result, pvarSrc);
  } else if ((pvarSrc->vt & (VT_BYREF | VT_ARRAY)) || (vt & VT_ARRAY)) {
    hr = DISP_E_TYPEMISMATCH;  // references are not followed, arrays not converted
  } else {
    hr = Convert(*pvarSrc, wFlags, vt, result);
    if (FAILED(hr)) result.vt = VT_EMPTY;
  }
  if (FAILED(hr)) return hr;
  // The destination may be the source: it is replaced only once the result exists.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

// The locale argument has no effect on the result.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID, USHORT wFlags, VARTYPE vt) {
  return VariantChangeType(pvargDest, pvarSrc, wFlags, vt);
}
