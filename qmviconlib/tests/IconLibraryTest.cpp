// The icon library as the player and the shell use it: loaded by path, its two
// exports asked, and its icon groups read back by position.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/winver.h"
#include "platform/resources/resourceapi.h"
#include "platform/shell/shellapi.h"
#include "platform/user/winuser.h"

namespace {

// The path arrives from the build as a narrow UTF-8 string and is widened once here, since the
// loader, version and icon calls below take wide strings.
const std::wstring kLibrary = qmv::platform::Utf8ToWide(QMV_ICON_LIBRARY);

using GetIconIndexFn = int (*)(const wchar_t*);
using GetIconLibVersionFn = int (*)();

// Loads the library afresh for each test that uses it and resolves both exports. The
// IconLibraryGroups tests do without it, because they go through the resources by path and never
// call the exports.
class IconLibrary : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the bodies can call m_index and
  // m_version without checking them. TearDown still runs in that case, which is why it tests the
  // module for null.
  void SetUp() override {
    m_module = LoadLibraryW(kLibrary.c_str());
    ASSERT_NE(m_module, nullptr);
    // GetProcAddress returns an untyped function pointer, so nothing checks these casts. A change
    // to an export's signature must be repeated in the aliases above.
    m_index = reinterpret_cast<GetIconIndexFn>(GetProcAddress(m_module, "GetIconIndex"));
    m_version = reinterpret_cast<GetIconLibVersionFn>(GetProcAddress(m_module, "GetIconLibVersion"));
    ASSERT_NE(m_index, nullptr);
    ASSERT_NE(m_version, nullptr);
  }
  void TearDown() override {
    if (m_module) FreeLibrary(m_module);
  }
  HMODULE m_module = nullptr;
  GetIconIndexFn m_index = nullptr;
  GetIconLibVersionFn m_version = nullptr;
};

// Every extension with its icon, written out again from the file-type list.
const std::vector<std::pair<std::vector<const wchar_t*>, int>> kExpected = {
    {{L".amv", L".aob", L".divx", L".mlp", L".opus", L".rmvb", L".tak"}, 0},
    {{L".aac", L".m4a", L".m4b", L".m4r"}, 1},
    {{L".ac3"}, 2},
    {{L".aif", L".aifc", L".aiff"}, 3},
    {{L".alac"}, 4},
    {{L".amr"}, 5},
    {{L".ape", L".apl"}, 6},
    {{L".au", L".snd"}, 7},
    {{L".avi"}, 8},
    {{L".bik"}, 9},
    {{L".cda"}, 10},
    {{L".dsa", L".dsm", L".dss", L".dsv"}, 11},
    {{L".dts", L".dtshd", L".dtsma"}, 12},
    {{L".flac"}, 13},
    {{L".flc", L".fli", L".flic"}, 14},
    {{L".f4v", L".flv", L".iflv"}, 15},
    {{L".ifo"}, 16},
    {{L".ivf"}, 17},
    {{L".mid", L".midi", L".rmi"}, 18},
    {{L".mka"}, 19},
    {{L".mkv"}, 20},
    {{L".3g2", L".3gp2", L".mov"}, 21},
    {{L".mp3"}, 22},
    {{L".3ga", L".3gp", L".3gpp", L".hdmov", L".m4v", L".mp4", L".mp4v", L".mpv4"}, 23},
    {{L".m1a", L".m2a", L".mp2", L".mpa"}, 24},
    {{L".mpc"}, 25},
    {{L".evo", L".m1v", L".m2p", L".m2v", L".mp2v", L".mpe", L".mpeg", L".mpg", L".mpv2", L".pva"}, 26},
    {{L".ofr", L".ofs"}, 27},
    {{L".oga", L".ogg"}, 28},
    {{L".ogm", L".ogv"}, 29},
    {{L".asx", L".bdmv", L".cue", L".m3u", L".m3u8", L".mpls", L".pls", L".qmvpl", L".wax", L".wmx", L".wvx"}, 30},
    {{L".ra"}, 31},
    {{L".ram", L".rm", L".rmm"}, 32},
    {{L".rp", L".rt", L".smil"}, 33},
    {{L".smk"}, 34},
    {{L".swf"}, 35},
    {{L".m2t", L".m2ts", L".mts", L".rec", L".tp", L".trp", L".ts"}, 36},
    {{L".tta"}, 37},
    {{L".vob"}, 38},
    {{L".wav"}, 39},
    {{L".webm"}, 40},
    {{L".wma"}, 41},
    {{L".asf", L".wm", L".wmp", L".wmv"}, 42},
    {{L".wv"}, 43},
};

TEST_F(IconLibrary, EveryExtensionMapsToItsIconWhateverItsCase) {
  std::set<std::wstring> seen;
  for (const auto& [extensions, index] : kExpected) {
    for (const wchar_t* extension : extensions) {
      seen.insert(extension);
      std::wstring upper = extension;
      // Only a to z are shifted, so the dot and digits stay: ".mp3" becomes ".MP3". The arithmetic
      // does not depend on the locale.
      for (wchar_t& c : upper) c = static_cast<wchar_t>(c >= L'a' && c <= L'z' ? c - 32 : c);
      EXPECT_EQ(m_index(extension), index) << qmv::platform::WideToUtf8(extension);
      EXPECT_EQ(m_index(upper.c_str()), index) << qmv::platform::WideToUtf8(upper);
    }
  }
  // The set merges repeats, so an extension entered twice, or one dropped from the table, shows up
  // as a count other than 115.
  EXPECT_EQ(seen.size(), 115u);
  EXPECT_EQ(m_index(L".Mp3"), 22);
  // Near misses: no dot, a trailing space, a prefix of a known extension, a known one with a
  // letter added, and a name in front of the dot. The argument must be the bare extension. The
  // answer is -1 because 0 is a real icon index.
  for (const wchar_t* unknown : {L"mp3", L".mp3 ", L".mp", L"", L".", L".wvxx", L".xyz", L"\u00c0.mp3"}) {
    EXPECT_EQ(m_index(unknown), -1) << qmv::platform::WideToUtf8(unknown);
  }
  EXPECT_EQ(m_version(), 3);
}

TEST_F(IconLibrary, VersionRecordNamesTheLibrary) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(kLibrary.c_str(), &handle);
  ASSERT_GT(size, 0u);
  // VerQueryValueW hands back pointers into this block, so it has to outlive the reads of text in
  // the loop.
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(kLibrary.c_str(), 0, size, block.data()));
  for (const auto& [key, expected] :
       std::vector<std::pair<const wchar_t*, const wchar_t*>>{{L"FileVersion", L"1.2.1.0"},
                                                              {L"ProductVersion", L"1.2.1.0"},
                                                              {L"FileDescription", L"QMV-SENQ Icon Library"},
                                                              {L"ProductName", L"QMV-SENQ Icon Library"},
                                                              {L"Comments", L"QMV-SENQ Icon Library"},
                                                              {L"InternalName", L"qmv-senq-icons"},
                                                              {L"OriginalFilename", L"qmv-senq-icons.dll"}}) {
    LPVOID text = nullptr;
    UINT length = 0;
    // The middle part names the string table: language 0409 (US English) and code page 04b0, which
    // is 1200 in decimal, Unicode. A record built for another language would not be found under
    // this path.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
    ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), &text, &length)) << qmv::platform::WideToUtf8(key);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(text)), expected);
  }
}

// The width and height of an icon's colour image.
SIZE IconSize(HICON icon) {
  ICONINFO info{};
  // A null or broken icon gives a size of 0 by 0, so the caller's comparison fails instead of the
  // helper.
  if (!GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap{};
  // An icon without a colour bitmap is measured by its mask, which stacks two masks and is twice
  // as high as the icon. The width is right either way, and the tests compare only cx.
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  // GetIconInfo creates both bitmaps for the caller. Left undeleted they would pile up, as the
  // tests measure hundreds of icons.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, bitmap.bmHeight};
}

TEST(IconLibraryGroups, ExtractIconFindsEveryIndexAndNoMore) {
  // With index -1 the call returns the number of groups in place of a handle, hence the cast to an
  // integer.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ExtractIconW(nullptr, kLibrary.c_str(), static_cast<UINT>(-1))), 44u);
  for (UINT n = 0; n < 44; ++n) {
    HICON icon = ExtractIconW(nullptr, kLibrary.c_str(), n);
    ASSERT_NE(icon, nullptr) << n;
    const SIZE size = IconSize(icon);
    EXPECT_EQ(size.cx, GetSystemMetrics(SM_CXICON));
    DestroyIcon(icon);
  }
  // Indices run from 0 to 43, so 44 is the first one past the end.
  EXPECT_EQ(ExtractIconW(nullptr, kLibrary.c_str(), 44), nullptr);
  EXPECT_EQ(ExtractIconW(nullptr, L"/no/such/library.dll", 0), nullptr);
}

TEST(IconLibraryGroups, ExtractIconExGivesLargeAndSmallIconsOfEveryGroup) {
  EXPECT_EQ(ExtractIconExW(kLibrary.c_str(), -1, nullptr, nullptr, 0), 44u);
  std::vector<HICON> large(44), small(44);
  // The result counts groups, not handles: 44 large and 44 small icons are expected to give 44,
  // not 88.
  ASSERT_EQ(ExtractIconExW(kLibrary.c_str(), 0, large.data(), small.data(), 44), 44u);
  for (int n = 0; n < 44; ++n) {
    EXPECT_EQ(IconSize(large[n]).cx, GetSystemMetrics(SM_CXICON)) << n;
    EXPECT_EQ(IconSize(small[n]).cx, GetSystemMetrics(SM_CXSMICON)) << n;
    DestroyIcon(large[n]);
    DestroyIcon(small[n]);
  }
  // Asking past the end stops at the last group.
  HICON tail[3] = {};
  // From position 42 only groups 42 and 43 remain, so two slots are filled. The third keeps the
  // null it was initialised with, which the loop below checks for.
  EXPECT_EQ(ExtractIconExW(kLibrary.c_str(), 42, tail, nullptr, 3), 2u);
  for (HICON icon : tail)
    if (icon) DestroyIcon(icon);
}

// The group directories: ten images each, image ids 10n+1 to 10n+10, in one of
// the two image sets.
TEST(IconLibraryGroups, EveryGroupCarriesItsImageSetAndLoadsAtEachSize) {
  struct Entry {
    int size;
    int bits;
  };
  // Both lists are in directory order, because entry i of a group is compared with element i here.
  // Sorting them would break the test.
  const std::vector<Entry> setA = {{16, 32}, {20, 32}, {24, 32}, {32, 32},  {40, 32},
                                   {48, 32}, {64, 32}, {96, 32}, {128, 32}, {256, 32}};
  const std::vector<Entry> setB = {{48, 4}, {32, 4},   {16, 4},  {48, 8},  {32, 8},
                                   {16, 8}, {256, 32}, {48, 32}, {32, 32}, {16, 32}};
  const std::set<int> videoGroups = {8, 9, 11, 14, 15, 16, 17, 20, 21, 23, 26, 29, 32, 33, 34, 35, 36, 38, 40, 42};
  // Mapped as data, the library runs no code, and the handle serves for resource lookups only.
  HMODULE data = LoadLibraryExW(kLibrary.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  std::vector<std::wstring> names;
  // The lambda has to convert to a plain function pointer and so cannot capture. The vector's
  // address travels through the LONG_PTR parameter instead.
  EnumResourceNamesW(
      data, RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        // String names are put in quotes so that the group named "0" cannot be confused with an
        // integer id. Reading an integer id as a string would dereference a small number.
        reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(
            IS_INTRESOURCE(name) ? std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                                 : L"\"" + std::wstring(name) + L"\"");
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&names));
  ASSERT_EQ(names.size(), 44u);
  EXPECT_EQ(names[0], L"\"0\"") << "the named group comes first";
  EXPECT_EQ(names[43], L"43");

  for (int n = 0; n < 44; ++n) {
    SCOPED_TRACE(n);
    // Group 0 has a string name, as MAKEINTRESOURCEW(0) would be a null pointer. The others are
    // found by integer id.
    LPCWSTR name = n == 0 ? L"0" : MAKEINTRESOURCEW(n);
    HRSRC found = FindResourceW(data, name, RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(data, found)));
    // The image count is the third 16-bit little-endian field of the directory header, at offset
    // 4.
    ASSERT_EQ(dir[4] | (dir[5] << 8), 10);
    const std::vector<Entry>& set = videoGroups.count(n) ? setB : setA;
    for (int i = 0; i < 10; ++i) {
      // A 6-byte header is followed by 14-byte entries, so entry 3 starts at 6 + 42 = 48.
      const BYTE* e = dir + 6 + i * 14;
      // The width is a single byte, in which 256 does not fit and is stored as 0.
      EXPECT_EQ(e[0] ? e[0] : 256, set[i].size) << i;
      EXPECT_EQ(e[6] | (e[7] << 8), set[i].bits) << i;
      // Group 2, for example, must hold the image ids 21 to 30 in order.
      EXPECT_EQ(e[12] | (e[13] << 8), 10 * n + 1 + i) << i;
    }
    // Each size of the set loads as an icon of that size.
    std::set<int> sizes;
    // Set B repeats 48, 32 and 16 at several depths; the set reduces it to four sizes, each loaded
    // once.
    for (const Entry& entry : set) sizes.insert(entry.size);
    for (int size : sizes) {
      HICON icon = nullptr;
      UINT id = 0;
      ASSERT_EQ(PrivateExtractIconsW(kLibrary.c_str(), n, size, size, &icon, &id, 1, 0), 1u) << size;
      EXPECT_EQ(IconSize(icon).cx, size);
      // Where a size exists at several depths, the choice of image is left open. The id need only
      // belong to this group.
      EXPECT_GE(id, static_cast<UINT>(10 * n + 1));
      EXPECT_LE(id, static_cast<UINT>(10 * n + 10));
      DestroyIcon(icon);
    }
  }
  FreeLibrary(data);
}

// What a 48-pixel icon shows, drawn on white: the page, and the group's own
// colour on its band, so that neighbouring types can be told apart.
TEST(IconLibraryGroups, IconsAreDrawnAndDifferByGroup) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 48;
  // A negative height makes the bitmap top-down, with row 0 at the top.
  info.bmiHeader.biHeight = -48;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  std::set<COLORREF> bands;
  for (int n = 0; n < 44; ++n) {
    HICON icon = nullptr;
    ASSERT_EQ(PrivateExtractIconsW(kLibrary.c_str(), n, 48, 48, &icon, nullptr, 1, 0), 1u);
    RECT all = {0, 0, 48, 48};
    // The same bitmap serves all 44 icons, so it is painted white each time. Otherwise the
    // previous icon would show through the transparent parts.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 48, 48, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 255, 255)) << "outside the page stays clear";
    // The band's left edge, below the page's outline and away from the text.
    bands.insert(GetPixel(dc, 3, 40));
    EXPECT_NE(GetPixel(dc, 3, 40), RGB(255, 255, 255)) << n;
    DestroyIcon(icon);
  }
  // Up to four of the 44 groups may share a band colour with another before this fails.
  EXPECT_GE(bands.size(), 40u) << "the groups' colours differ";
  // The bitmap must be selected out of the context before it can be deleted. The screen context
  // came from GetDC and is released, not deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

}  // namespace
