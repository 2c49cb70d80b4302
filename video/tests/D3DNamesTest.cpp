// The names of Direct3D results and surface formats in the presenters'
// messages.
#include <gtest/gtest.h>

#include "video/d3d9/D3DNames.h"

using namespace DSObjects;

namespace {

// A code without a name comes back as eight hexadecimal digits with a trailing space, which the
// comparison includes. Success is no exception: S_OK gives digits.
TEST(D3DNamesTest, ResultsByName) {
  const struct {
    HRESULT hr;
    const wchar_t* text;
  } cases[] = {
      {static_cast<HRESULT>(0x88760868u), L"D3DERR_DEVICELOST"},
      {D3DERR_INVALIDCALL, L"D3DERR_INVALIDCALL"},
      {static_cast<HRESULT>(0x88760821u), L"D3DERR_CONFLICTINGRENDERSTATE"},
      {S_PRESENT_MODE_CHANGED, L"S_PRESENT_MODE_CHANGED"},
      {E_UNEXPECTED, L"E_UNEXPECTED"},
      {static_cast<HRESULT>(0x80070005u), L"0x80070005 "},  // no name: the code
      {S_OK, L"0x00000000 "},
  };
  for (const auto& c : cases) EXPECT_EQ(GetD3DErrorText(c.hr), CString(c.text)) << std::hex << c.hr;
}

TEST(D3DNamesTest, FormatsByName) {
  const struct {
    // Holds either a small format number or four characters packed lowest byte first: 0x32595559
    // is the bytes 59 55 59 32, which read YUY2. Unlisted values such as 42 must give the text
    // Unknown, not a null pointer.
    DWORD format;
    const wchar_t* name;
  } cases[] = {{113, L"A16B16G16R16F"}, {0, L"Unknown"},          {22, L"X8R8G8B8"},
               {35, L"A2R10G10B10"},    {0x32595559, L"YUY2"},     {0x3154454D, L"MULTI2_ARGB8"},
               {0x3231564E, L"Unknown"},  // NV12 has no Direct3D 9 name here
               {199, L"BINARYBUFFER"},  {42, L"Unknown"}};
  for (const auto& c : cases)
    EXPECT_STREQ(GetD3DFormatName(static_cast<D3DFORMAT>(c.format)), c.name) << c.format;
}

}  // namespace
