/*
 * Turns Direct3D result codes and surface formats into text by searching two constant tables from
 * the top and taking the first match. A result that is not listed comes back as its hexadecimal
 * code, a format that is not listed as a fixed word, so both lookups give a printable answer for
 * any input. The tables are never written, so there is no state to lock.
 */
#include "video/d3d9/D3DNames.h"


namespace DSObjects {

namespace {

// The top bit makes the value negative, which is what FAILED tests for. Code 2152 is 0x868 and
// gives 0x88760868.
constexpr HRESULT D3dError(unsigned code) { return static_cast<HRESULT>(0x88760000u | code); }
// The same facility without the top bit, so SUCCEEDED holds: code 2167 is 0x877 and gives
// 0x08760877.
constexpr HRESULT D3dStatus(unsigned code) { return static_cast<HRESULT>(0x08760000u | code); }
// The first character lands in the lowest byte, so DXT1 becomes 0x31545844. The casts through
// unsigned char keep a negative char from spreading its sign into the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<unsigned char>(a)) | (static_cast<DWORD>(static_cast<unsigned char>(b)) << 8) |
         (static_cast<DWORD>(static_cast<unsigned char>(c)) << 16) |
         (static_cast<DWORD>(static_cast<unsigned char>(d)) << 24);
}

struct Named {
  HRESULT hr;
  const wchar_t* name;
};
// S_OK is not listed, so it is shown as a plain code like other results without an entry.
const Named kResults[] = {
    {D3dStatus(2159), L"D3DOK_NOAUTOGEN"},
    {D3dStatus(2165), L"S_NOT_RESIDENT"},
    {D3dStatus(2166), L"S_RESIDENT_IN_SHARED_MEMORY"},
    {D3dStatus(2167), L"S_PRESENT_MODE_CHANGED"},
    {D3dStatus(2168), L"S_PRESENT_OCCLUDED"},
    {static_cast<HRESULT>(0x8000FFFFu), L"E_UNEXPECTED"},
    {D3dError(380), L"D3DERR_OUTOFVIDEOMEMORY"},
    {D3dError(540), L"D3DERR_WASSTILLDRAWING"},
    {D3dError(2072), L"D3DERR_WRONGTEXTUREFORMAT"},
    {D3dError(2073), L"D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {D3dError(2074), L"D3DERR_UNSUPPORTEDCOLORARG"},
    {D3dError(2075), L"D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {D3dError(2076), L"D3DERR_UNSUPPORTEDALPHAARG"},
    {D3dError(2077), L"D3DERR_TOOMANYOPERATIONS"},
    {D3dError(2078), L"D3DERR_CONFLICTINGTEXTUREFILTER"},
    {D3dError(2079), L"D3DERR_UNSUPPORTEDFACTORVALUE"},
    {D3dError(2081), L"D3DERR_CONFLICTINGRENDERSTATE"},
    {D3dError(2082), L"D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {D3dError(2086), L"D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {D3dError(2087), L"D3DERR_DRIVERINTERNALERROR"},
    {D3dError(2150), L"D3DERR_NOTFOUND"},
    {D3dError(2151), L"D3DERR_MOREDATA"},
    {D3dError(2152), L"D3DERR_DEVICELOST"},
    {D3dError(2153), L"D3DERR_DEVICENOTRESET"},
    {D3dError(2154), L"D3DERR_NOTAVAILABLE"},
    {D3dError(2155), L"D3DERR_INVALIDDEVICE"},
    {D3dError(2156), L"D3DERR_INVALIDCALL"},
    {D3dError(2157), L"D3DERR_DRIVERINVALIDCALL"},
    {D3dError(2160), L"D3DERR_DEVICEREMOVED"},
    {D3dError(2164), L"D3DERR_DEVICEHUNG"},
};

struct Format {
  DWORD value;
  const wchar_t* name;
};
// The name need not follow from the value: the code made of R, G, B, G is listed as R8G8_B8G8. A
// new format therefore needs its own entry here.
const Format kFormats[] = {
    {20, L"R8G8B8"},        {21, L"A8R8G8B8"},      {22, L"X8R8G8B8"},       {23, L"R5G6B5"},
    {24, L"X1R5G5B5"},      {25, L"A1R5G5B5"},      {26, L"A4R4G4B4"},       {27, L"R3G3B2"},
    {28, L"A8"},            {29, L"A8R3G3B2"},      {30, L"X4R4G4B4"},       {31, L"A2B10G10R10"},
    {32, L"A8B8G8R8"},      {33, L"X8B8G8R8"},      {34, L"G16R16"},         {35, L"A2R10G10B10"},
    {36, L"A16B16G16R16"},  {40, L"A8P8"},          {41, L"P8"},             {50, L"L8"},
    {51, L"A8L8"},          {52, L"A4L4"},          {60, L"V8U8"},           {61, L"L6V5U5"},
    {62, L"X8L8V8U8"},      {63, L"Q8W8V8U8"},      {64, L"V16U16"},         {67, L"A2W10V10U10"},
    {70, L"D16_LOCKABLE"},  {71, L"D32"},           {73, L"D15S1"},          {75, L"D24S8"},
    {77, L"D24X8"},         {79, L"D24X4S4"},       {80, L"D16"},            {81, L"L16"},
    {82, L"D32F_LOCKABLE"}, {83, L"D24FS8"},        {84, L"D32_LOCKABLE"},   {85, L"S8_LOCKABLE"},
    {100, L"VERTEXDATA"},   {101, L"INDEX16"},      {102, L"INDEX32"},       {110, L"Q16W16V16U16"},
    {111, L"R16F"},         {112, L"G16R16F"},      {113, L"A16B16G16R16F"}, {114, L"R32F"},
    {115, L"G32R32F"},      {116, L"A32B32G32R32F"}, {117, L"CxV8U8"},       {118, L"A1"},
    {199, L"BINARYBUFFER"},
    {FourCC('M', 'E', 'T', '1'), L"MULTI2_ARGB8"},
    {FourCC('D', 'X', 'T', '1'), L"DXT1"},
    {FourCC('D', 'X', 'T', '2'), L"DXT2"},
    {FourCC('D', 'X', 'T', '3'), L"DXT3"},
    {FourCC('D', 'X', 'T', '4'), L"DXT4"},
    {FourCC('D', 'X', 'T', '5'), L"DXT5"},
    {FourCC('Y', 'U', 'Y', '2'), L"YUY2"},
    {FourCC('U', 'Y', 'V', 'Y'), L"UYVY"},
    {FourCC('R', 'G', 'B', 'G'), L"R8G8_B8G8"},
    {FourCC('G', 'R', 'G', 'B'), L"G8R8_G8B8"},
};

}  // namespace

// Listed codes return the bare name. The fallback ends in a space, so S_OK gives "0x00000000 "
// with the blank included.
CString GetD3DErrorText(HRESULT hr) {
  for (const Named& named : kResults)
    if (named.hr == hr) return named.name;
  CString text;
  // The system's message text would follow; the platform keeps no message
  // table, so the code stands alone.
  text.Format(L"0x%08lx ", static_cast<unsigned long>(hr));
  return text;
}

// The pointer refers to a string literal: it stays valid for the whole run and must not be freed.
const wchar_t* GetD3DFormatName(D3DFORMAT format) {
  for (const Format& entry : kFormats)
    if (entry.value == static_cast<DWORD>(format)) return entry.name;
  return L"Unknown";
}

}  // namespace DSObjects
