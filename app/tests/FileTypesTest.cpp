// The icon and display name of a file's type, and the program's own resources.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/FileTypes.h"
#include "app/VendrakeApp.h"
#include "app/tests/TestStrings.h"
#include "platform/base/utf.h"
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"
#include "platform/registry/winreg.h"
#include "platform/resources/resourceapi.h"
#include "platform/shell/shellapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"

namespace {

using qmv_app_test::Str;

// Writes one string under HKEY_CURRENT_USER\Software\Classes. A path such as "RedFile\DefaultIcon"
// also creates the missing parent key, and a null name sets the key's default value. A failed
// ASSERT here returns from this helper alone, so the calling test is marked failed but keeps
// running.
void SetClassValue(const std::wstring& path, LPCWSTR name, const std::wstring& value) {
  HKEY key = nullptr;
  const std::wstring full = L"Software\\Classes\\" + path;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
  // The registry counts a REG_SZ in bytes with its terminating null: "XyzFile" has 7 characters,
  // so 8 * sizeof(wchar_t) bytes are written.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
  RegCloseKey(key);
}

// A 32 by 32 icon file of one opaque colour.
void WriteSolidIcon(const std::string& path, BYTE red, BYTE green, BYTE blue) {
  std::vector<BYTE> bytes;
  // Both helpers append the low byte first, as the icon format wants: u32(22) adds 22, 0, 0, 0.
  auto u16 = [&](unsigned v) { bytes.insert(bytes.end(), {BYTE(v), BYTE(v >> 8)}); };
  auto u32 = [&](unsigned v) { bytes.insert(bytes.end(), {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}); };
  // 4096 bytes of pixels and 128 of mask (32 rows of 4 bytes) follow a 40-byte bitmap header, so
  // the image takes 4264 bytes.
  const unsigned pixels = 32 * 32 * 4, mask = 32 * 4, image = 40 + pixels + mask;
  u16(0), u16(1), u16(1);
  bytes.insert(bytes.end(), {32, 32, 0, 0});
  // The image starts at offset 22, behind the 6-byte directory and its single 16-byte entry.
  u16(1), u16(32), u32(image), u32(22);
  // The bitmap header gives a height of 64 for a 32-row icon, because in an icon file it covers
  // the colour rows and the mask rows together.
  u32(40), u32(32), u32(64), u16(1), u16(32), u32(0), u32(pixels + mask), u32(0), u32(0), u32(0), u32(0);
  // Pixels are stored blue first, with alpha 255 so that the white background cannot show through.
  for (int i = 0; i < 32 * 32; ++i) bytes.insert(bytes.end(), {blue, green, red, 255});
  bytes.insert(bytes.end(), mask, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The colour of the icon's middle, drawn on white.
COLORREF MiddleOf(HICON icon) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 64;
  // A negative height makes the bitmap top-down. At 64 by 64 it leaves room around a 32 by 32
  // icon.
  info.bmiHeader.biHeight = -64;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // White goes in before the icon is drawn, so a transparent middle reads as white and not as
  // leftover memory.
  std::memset(bits, 0xFF, 64 * 64 * 4);
  // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size, so (16, 16) is the
  // middle of a 32 by 32 icon.
  DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  const COLORREF colour = GetPixel(dc, 16, 16);
  // The bitmap has to leave the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return colour;
}

// Gives 0 when the handle is not a usable icon. A monochrome icon has no colour bitmap, so its
// mask is measured instead; the mask is twice as high but just as wide.
int IconWidth(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  // GetIconInfo creates these bitmaps for the caller, who must delete them or leak two GDI objects
  // per call.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// Gives each test its own application object with settings loaded from an emptied store. The tests
// then write classes into the registry and ask the lookup functions about paths.
class FileTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<CVendrakeApp>();
    // Clearing has to come before LoadSettings, or values left in the store would reach the
    // settings.
    app->m_mainStore.Clear();
    app->m_pSettings = std::make_unique<CAppSettings>();
    app->m_pSettings->LoadSettings();
  }
  void TearDown() override {
    // Both trees go, the classes and Explorer's per-extension choices, so that a type registered
    // by one test cannot answer a lookup in the next.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts");
    app->m_mainStore.Clear();
    app.reset();
  }
  std::unique_ptr<CVendrakeApp> app;
};

// A type is either a URL scheme or a dot and the text after the last dot, with the capitals kept.
// "file" does not count as a scheme, so its URL gives the extension. The last dot is sought in the
// whole path, hence ".d\movie", and a path with no dot becomes a dot plus the whole text.
TEST_F(FileTypes, TheTypeOfAPath) {
  const struct {
    const wchar_t* path;
    const wchar_t* type;
  } cases[] = {{L"http://host/a.mp4", L"http"},
               {L"HTTPS://host/x", L"HTTPS"},
               {L"file:///C:/a.mkv", L".mkv"},
               {L"C:\\dir.d\\movie", L".d\\movie"},
               {L"movie", L".movie"},
               {L"a.b.MP3", L".MP3"},
               {L"::://x.y", L".y"}};
  for (const auto& c : cases) EXPECT_EQ(Str(GetFileTypeOfPath(c.path)), c.type) << Str(c.path);
}

TEST_F(FileTypes, DescriptionsComeFromTheFormatTableThenTheClassChain) {
  SetClassValue(L".xyz", nullptr, L"XyzFile");
  SetClassValue(L"XyzFile", nullptr, L"  Xyz Document  ");
  // Two descriptions compete for .abc: the class it names says "Plain abc", but the player's own
  // class "vendrake.abc" has to win.
  SetClassValue(L".abc", nullptr, L"AbcFile");
  SetClassValue(L"AbcFile", nullptr, L"Plain abc");
  SetClassValue(L"vendrake.abc", nullptr, L"Abc by the player");
  // The chain runs .loop, LoopA, LoopB, loopa. The last equals LoopA when case is ignored, so the
  // walk stops and LoopB, the last new name, is the description.
  SetClassValue(L".loop", nullptr, L"LoopA");
  SetClassValue(L"LoopA", nullptr, L"LoopB");
  SetClassValue(L"LoopB", nullptr, L"loopa");
  SetClassValue(L".self", nullptr, L".self");
  // An extension registered with an empty default value still counts as found and is described by
  // its own name, unlike .none, which has no key.
  SetClassValue(L".bare", nullptr, L"");
  const struct {
    const wchar_t* path;
    bool found;
    const wchar_t* description;
  } cases[] = {
      {L"C:\\a\\movie.MKV", true, L"Matroska"},
      {L"C:\\a\\doc.xyz", true, L"Xyz Document"},
      {L"C:\\a\\doc.abc", true, L"Abc by the player"},
      // A chain that comes back to a class it passed ends before repeating it.
      {L"C:\\a\\doc.loop", true, L"LoopB"},
      {L"C:\\a\\doc.self", true, L".self"},
      {L"C:\\a\\doc.bare", true, L".bare"},
      {L"C:\\a\\doc.none", false, L"unchanged"},
      {L"", false, L"unchanged"},
  };
  for (const auto& c : cases) {
    // The preset text shows that a failed lookup leaves the caller's string alone.
    CString description = L"unchanged";
    EXPECT_EQ(GetFileTypeDescription(c.path, description), c.found) << Str(c.path);
    EXPECT_EQ(Str(description), c.description) << Str(c.path);
  }
}

TEST_F(FileTypes, IconsComeFromTheTypesDefaultIconOrTheProgram) {
  const auto dir = qmv::testing::MakeTestDir("file-type-icons");
  WriteSolidIcon((dir / "red.ico").string(), 255, 0, 0);
  WriteSolidIcon((dir / "blue.ico").string(), 0, 0, 255);
  // The registry entries need Windows paths, so the host path is placed under drive Z:.
  const std::wstring red = L"Z:" + qmv::platform::Utf8ToWide((dir / "red.ico").string());
  const std::wstring blue = L"Z:" + qmv::platform::Utf8ToWide((dir / "blue.ico").string());
  SetClassValue(L".red", nullptr, L"RedFile");
  // Blanks around the value and quotes around the path must both be stripped before the index
  // after the comma is read.
  SetClassValue(L"RedFile\\DefaultIcon", nullptr, L" \"" + red + L"\",0 ");
  // Here DefaultIcon sits directly under the extension, which names no class.
  SetClassValue(L".own\\DefaultIcon", nullptr, blue + L",0");
  // Without a comma and index the value is not used: the table below expects the generic icon for
  // .nocomma, although the red file exists.
  SetClassValue(L".nocomma\\DefaultIcon", nullptr, red);
  SetClassValue(L"http\\DefaultIcon", nullptr, blue + L",0");
  // The user's choice wins over the type's own class.
  SetClassValue(L".chosen", nullptr, L"RedFile");
  // No extension names BlueFile in its class; it can be reached only through the UserChoice
  // written below, while .chosen itself points to RedFile.
  SetClassValue(L"BlueFile\\DefaultIcon", nullptr, blue + L",0");
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.chosen\\UserChoice", 0,
                            nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
  const std::wstring progid = L"BlueFile";
  RegSetValueExW(key, L"Progid", 0, REG_SZ, reinterpret_cast<const BYTE*>(progid.c_str()),
                 static_cast<DWORD>((progid.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);

  // An unregistered type gets the generic icon. Its middle colour is the reference for the
  // fallback cases, so it must differ from the pure red and blue of the test icons.
  HICON generic = LoadFileTypeIcon(L"C:\\a\\b.unknown");
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(IconWidth(generic), GetSystemMetrics(SM_CXICON));
  const COLORREF genericMiddle = MiddleOf(generic);
  // The caller owns the returned icon and destroys it.
  DestroyIcon(generic);
  ASSERT_NE(genericMiddle, RGB(255, 0, 0));
  ASSERT_NE(genericMiddle, RGB(0, 0, 255));

  const struct {
    const wchar_t* path;
    COLORREF middle;
  } cases[] = {
      {L"C:\\a\\movie.RED", RGB(255, 0, 0)},    {L"C:\\a\\movie.own", RGB(0, 0, 255)},
      {L"C:\\a\\movie.chosen", RGB(0, 0, 255)}, {L"http://host/movie.red", RGB(0, 0, 255)},
      {L"C:\\a\\movie.nocomma", genericMiddle}, {L"C:\\a\\movie", genericMiddle},
      {L"C:\\a\\movie.none", genericMiddle},
  };
  for (const auto& c : cases) {
    HICON icon = LoadFileTypeIcon(c.path);
    ASSERT_NE(icon, nullptr) << Str(c.path);
    EXPECT_EQ(MiddleOf(icon), c.middle) << Str(c.path);
    DestroyIcon(icon);
  }
  // An empty path gives no icon at all, not the generic one.
  EXPECT_EQ(LoadFileTypeIcon(L""), nullptr);
}

// The string starts as "stale" each time to show that old content is dropped on success and on
// failure alike. An empty resource counts as a failure.
TEST_F(FileTypes, ResourceDataIsCopiedWhole) {
  std::string data = "stale";
  EXPECT_TRUE(LoadResourceData(601, data, L"SVG"));
  // The explicit length of 6 makes this an exact comparison: an extra null byte at the end would
  // fail it.
  EXPECT_EQ(data, std::string("<svg/>", 6));
  data = "stale";
  EXPECT_FALSE(LoadResourceData(602, data, L"SHADER"));  // empty
  EXPECT_TRUE(data.empty());
  data = "stale";
  EXPECT_FALSE(LoadResourceData(603, data, L"SVG"));
  EXPECT_TRUE(data.empty());
}

}  // namespace
