/*
 * Checks conversion, copying and clearing of VARIANT and PROPVARIANT, and that their memory layout
 * and type codes have the expected values. Small builders make source values, and Show turns a
 * result into text with its type in front, so one table can compare results of different types.
 * The ownership tests store a CCounted whose flag shows the moment the last reference goes.
 * Whoever builds a string or interface value must clear it, since copies own separate strings or
 * references.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/com/oleauto.h"
#include "platform/com/propidl.h"
#include "platform/com/tests/CountedObject.h"

namespace {

VARIANT Make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}
VARIANT I4(LONG x) { VARIANT v = Make(VT_I4); v.lVal = x; return v; }
VARIANT UI4(ULONG x) { VARIANT v = Make(VT_UI4); v.ulVal = x; return v; }
VARIANT I8(LONGLONG x) { VARIANT v = Make(VT_I8); v.llVal = x; return v; }
VARIANT R8(double x) { VARIANT v = Make(VT_R8); v.dblVal = x; return v; }
// VARIANT_TRUE is -1, not 1, which is why a true value converts to -1 as a number or as plain
// text.
VARIANT Bool(bool x) { VARIANT v = Make(VT_BOOL); v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; return v; }
// Allocates a string that the receiver of the VARIANT has to free with VariantClear.
VARIANT Text(const wchar_t* x) { VARIANT v = Make(VT_BSTR); v.bstrVal = SysAllocString(x); return v; }

// The value of a converted VARIANT as text, for comparing across types.
std::wstring Show(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return L"empty";
    case VT_I4: return L"i4:" + std::to_wstring(v.lVal);
    case VT_UI4: return L"ui4:" + std::to_wstring(v.ulVal);
    case VT_I8: return L"i8:" + std::to_wstring(v.llVal);
    // to_wstring prints six decimals, so 1e3 shows as 1000.000000 in the expected results.
    case VT_R8: return L"r8:" + std::to_wstring(v.dblVal);
    // A boolean that is neither -1 nor 0, such as a plain 1, shows as a question mark and fails
    // the comparison.
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? L"bool:true" : v.boolVal == VARIANT_FALSE ? L"bool:false" : L"bool:?";
    case VT_BSTR: return L"bstr:" + std::wstring(v.bstrVal, SysStringLen(v.bstrVal));
    default: return L"vt:" + std::to_wstring(v.vt);
  }
}

TEST(VariantTest, ChangeTypeConvertsTheCommonTypes) {
  // Each row gives a source, the target type and flags, and the expected status and text. Failed
  // rows expect "empty" because the output starts as VT_EMPTY and a failure must leave it so.
  struct Case {
    VARIANT source;
    VARTYPE vt;
    USHORT flags;
    HRESULT hr;
    const wchar_t* result;
  } cases[] = {
      {I4(-5), VT_BSTR, 0, S_OK, L"bstr:-5"},
      {UI4(4000000000u), VT_BSTR, 0, S_OK, L"bstr:4000000000"},
      {I8(-9000000000000LL), VT_BSTR, 0, S_OK, L"bstr:-9000000000000"},
      {R8(0.1), VT_BSTR, 0, S_OK, L"bstr:0.1"},
      {R8(2.5), VT_BSTR, 0, S_OK, L"bstr:2.5"},
      {Bool(true), VT_BSTR, 0, S_OK, L"bstr:-1"},
      {Bool(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, L"bstr:True"},
      {Make(VT_EMPTY), VT_BSTR, 0, S_OK, L"bstr:"},
      {Text(L" 42 "), VT_I4, 0, S_OK, L"i4:42"},
      {Text(L"-7"), VT_I8, 0, S_OK, L"i8:-7"},
      {Text(L"2.5"), VT_I4, 0, S_OK, L"i4:2"},  // half to even
      {Text(L"3.5"), VT_I4, 0, S_OK, L"i4:4"},
      {Text(L"1e3"), VT_R8, 0, S_OK, L"r8:1000.000000"},
      {Text(L"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, L"empty"},
      {Text(L""), VT_I4, 0, DISP_E_TYPEMISMATCH, L"empty"},
      {Text(L"3000000000"), VT_I4, 0, DISP_E_OVERFLOW, L"empty"},
      {Text(L"True"), VT_BOOL, 0, S_OK, L"bool:true"},
      {Text(L"false"), VT_BOOL, 0, S_OK, L"bool:false"},
      {Text(L"0"), VT_BOOL, 0, S_OK, L"bool:false"},
      {I4(-1), VT_UI4, 0, DISP_E_OVERFLOW, L"empty"},
      {UI4(4000000000u), VT_I4, 0, DISP_E_OVERFLOW, L"empty"},
      {UI4(4000000000u), VT_I8, 0, S_OK, L"i8:4000000000"},
      {I8(1LL << 40), VT_I4, 0, DISP_E_OVERFLOW, L"empty"},
      {R8(-0.5), VT_I4, 0, S_OK, L"i4:0"},
      {R8(1e300), VT_I8, 0, DISP_E_OVERFLOW, L"empty"},
      {R8(0.0), VT_BOOL, 0, S_OK, L"bool:false"},
      {I4(12), VT_BOOL, 0, S_OK, L"bool:true"},
      {Bool(true), VT_I4, 0, S_OK, L"i4:-1"},
      {Bool(false), VT_R8, 0, S_OK, L"r8:0.000000"},
      {Make(VT_EMPTY), VT_I4, 0, S_OK, L"i4:0"},
      {Make(VT_EMPTY), VT_EMPTY, 0, S_OK, L"empty"},
      {I4(3), VT_EMPTY, 0, DISP_E_TYPEMISMATCH, L"empty"},
      {Make(VT_NULL), VT_I4, 0, DISP_E_TYPEMISMATCH, L"empty"},
      {I4(3), 0x7FF, 0, DISP_E_BADVARTYPE, L"empty"},
  };
  for (auto& c : cases) {
    VARIANT out;
    VariantInit(&out);
    // The source's own text is part of the label, so a failing row can be recognized in the
    // output.
    std::wstring label = Show(c.source) + L" -> " + std::to_wstring(c.vt);
    EXPECT_EQ(VariantChangeType(&out, &c.source, c.flags, c.vt), c.hr) << label;
    EXPECT_EQ(Show(out), c.result) << label;
    VariantClear(&out);
    // The rows own their sources, including strings allocated while the table was built, so each
    // is cleared after use.
    VariantClear(&c.source);
  }
}

TEST(VariantTest, ChangeTypeInPlaceReplacesTheValue) {
  VARIANT v = Text(L"123");
  // Source and destination are the same VARIANT, so the text has to be read before the number
  // replaces it.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(Show(v), L"i4:123");
  // A failed conversion leaves the destination as it was.
  VARIANT bad = Text(L"x");
  EXPECT_EQ(VariantChangeType(&v, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Show(v), L"i4:123");
  VariantClear(&bad);
}

TEST(VariantTest, CopyIsDeepAndClearReleases) {
  bool destroyed = false;
  auto* object = new CCounted(1, &destroyed);
  VARIANT source = Make(VT_UNKNOWN);
  // Takes over the creator's reference without AddRef, so clearing source later gives that
  // reference up.
  source.punkVal = static_cast<ICounted*>(object);
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // VariantCopy added a reference of its own, which is why the object survives the clearing of
  // source.
  EXPECT_EQ(object->Refs(), 2u);
  EXPECT_EQ(VariantClear(&source), S_OK);
  EXPECT_EQ(source.vt, VT_EMPTY);
  EXPECT_FALSE(destroyed);
  // Copying over a VARIANT clears what it held first.
  VARIANT text = Text(L"abc");
  // copy holds the last reference by now, so overwriting it with text must destroy the object.
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_TRUE(destroyed);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(Show(copy), L"bstr:abc");
  VariantClear(&text);
  // The copied string is still readable after the original is freed, which shows that the buffers
  // are separate.
  EXPECT_EQ(Show(copy), L"bstr:abc");
  VariantClear(&copy);

  // Arrays of records are not supported.
  VARIANT records = Make(VT_ARRAY | VT_RECORD);
  EXPECT_EQ(VariantClear(&records), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantCopy(&copy, &records), DISP_E_BADVARTYPE);
}

TEST(VariantTest, LayoutIsWindows) {
  // An 8-byte header holding vt is followed by a 16-byte union, 24 bytes in all with 64-bit
  // pointers. pRecInfo is the second pointer of a pair in that union, hence offset 16.
  EXPECT_EQ(sizeof(VARIANT), 24u);
  EXPECT_EQ(offsetof(VARIANT, vt), 0u);
  EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
  EXPECT_EQ(offsetof(VARIANT, pRecInfo), 16u);
  EXPECT_EQ(sizeof(PROPVARIANT), 24u);
  // Type codes are stored in data and passed between components, so their numeric values are
  // fixed. VT_BYREF is a flag bit to be combined with another type.
  struct Numbers {
    VARTYPE vt;
    int value;
  } numbers[] = {{VT_EMPTY, 0}, {VT_I4, 3}, {VT_R8, 5}, {VT_BSTR, 8}, {VT_BOOL, 11}, {VT_UNKNOWN, 13},
                 {VT_UI4, 19}, {VT_I8, 20}, {VT_LPWSTR, 31}, {VT_BYREF, 0x4000}};
  for (auto n : numbers) EXPECT_EQ(n.vt, n.value);
}

TEST(VariantTest, PropVariantClearFreesWhatItOwns) {
  bool destroyed = false;
  PROPVARIANT value;
  PropVariantInit(&value);
  value.vt = VT_UNKNOWN;
  // The new object's first reference goes straight to the PROPVARIANT, so the test has none of its
  // own to release.
  value.punkVal = static_cast<ICounted*>(new CCounted(2, &destroyed));
  PROPVARIANT copy;
  PropVariantInit(&copy);
  ASSERT_EQ(PropVariantCopy(&copy, &value), S_OK);
  EXPECT_EQ(PropVariantClear(&value), S_OK);
  // copy still holds a reference here; clearing it next is what destroys the object.
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(PropVariantClear(&copy), S_OK);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  // value is empty after its clear, so setting a new type and pointer loses nothing.
  value.vt = VT_LPWSTR;
  // Three characters make room for "hi" and its terminator. The string must come from the task
  // allocator because PropVariantClear returns it there.
  value.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(3 * sizeof(WCHAR)));
  std::wcscpy(value.pwszVal, L"hi");
  ASSERT_EQ(PropVariantCopy(&copy, &value), S_OK);
  EXPECT_NE(copy.pwszVal, value.pwszVal);
  EXPECT_STREQ(copy.pwszVal, L"hi");
  EXPECT_EQ(PropVariantClear(&value), S_OK);
  // The pointer is reset as well as the type, so no stale address stays behind.
  EXPECT_EQ(value.pwszVal, nullptr);
  EXPECT_EQ(PropVariantClear(&copy), S_OK);

  // An unsupported type is refused and left as it was. The pointer is already null from the clear
  // above, so this value owns nothing.
  value.vt = VT_STREAM;
  EXPECT_EQ(PropVariantClear(&value), DISP_E_BADVARTYPE);
  EXPECT_EQ(value.vt, VT_STREAM);
}

}  // namespace
