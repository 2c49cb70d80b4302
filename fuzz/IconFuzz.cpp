// Icons and cursors from outside: .ico and .cur files loaded by name (a
// folder's or a download's icon), and the images and directories of icon
// resources in modules the player loads. Each icon made is drawn into a
// memory bitmap and destroyed.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"

namespace {

void DrawAndDestroy(HDC dc, HICON icon) {
  if (!icon) return;
  ICONINFO info{};
  // What the layer promises of every icon it hands out: its mask.
  if (!GetIconInfo(icon, &info) || !info.hbmMask) abort();
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
  if (!DestroyIcon(icon)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 48, 48);
  HGDIOBJ old = SelectObject(dc, bitmap);

  std::string path = "Z:" + qmv::fuzz::WriteInputFile("in.ico", data, size);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  const std::wstring name = qmv::fuzz::WidePath(path);
  for (UINT type : {IMAGE_ICON, IMAGE_CURSOR}) {
    DrawAndDestroy(dc, static_cast<HICON>(LoadImageW(nullptr, name.c_str(), type, 0, 0, LR_LOADFROMFILE)));
    DrawAndDestroy(dc, static_cast<HICON>(LoadImageW(nullptr, name.c_str(), type, 24, 40, LR_LOADFROMFILE)));
  }

  // A resource's image (a cursor's starts with its hot spot), at its own size
  // and scaled.
  auto* bits = const_cast<PBYTE>(data);
  for (BOOL icon : {TRUE, FALSE}) {
    DrawAndDestroy(dc, CreateIconFromResourceEx(bits, static_cast<DWORD>(size), icon, 0x00030000, 0, 0, 0));
    DrawAndDestroy(dc, CreateIconFromResourceEx(bits, static_cast<DWORD>(size), icon, 0x00030000, 16, 16, 0));
  }
  // A resource directory is as long as its count says: the caller (the
  // resource loader) knows its size, so only one that long is handed over.
  if (size >= 6 && 6 + static_cast<size_t>(data[4] | (data[5] << 8)) * 14 <= size) {
    LookupIconIdFromDirectoryEx(bits, TRUE, 32, 32, LR_DEFAULTCOLOR);
    LookupIconIdFromDirectoryEx(bits, FALSE, 0, 0, LR_DEFAULTCOLOR);
  }

  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // Written by ffmpeg (-f lavfi -i testsrc=size=4x4 -frames:v 1 -c:v bmp
  // -pix_fmt bgra -f ico): a 4x4 32-bit image whose mask is cut short, as
  // that tool writes it.
  const std::string ffmpegBgra = qmv::fuzz::LiteralBytes(
      "\x00\x00\x01\x00\x01\x00\x04\x04\x00\x00\x01\x00\x20\x00\x6D\x00\x00\x00\x16\x00\x00\x00\x28\x00\x00"
      "\x00\x04\x00\x00\x00\x08\x00\x00\x00\x01\x00\x20\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF\x00\xFF\x7F\xFF\xFF\xFF\x00\xFF\xFF"
      "\x00\x80\xFF\x00\x00\x00\xFF\xFF\xFF\x00\xFF\xFF\x00\xFF\xFF\xFF\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF"
      "\x00\xFF\xFF\x00\xFF\xFF\xFF\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\xFF\xFF\x00\xFF\x00\xFF\x00\xFF\xFF"
      "\xFF\x00\x00\x00\x00\x00");
  // The same image with its whole mask (four rows of four bytes).
  std::string whole = ffmpegBgra + std::string(11, '\0');
  whole[14] = 120;
  // As a cursor with its hot spot at (1, 2).
  std::string cursor = whole;
  cursor[2] = 2;
  cursor[10] = 1;
  cursor[12] = 2;
  return {
      ffmpegBgra,
      whole,
      cursor,
      // The image alone, as an icon resource holds it, and as a cursor's.
      whole.substr(22),
      qmv::fuzz::LiteralBytes("\x01\x00\x02\x00") + whole.substr(22),
      // ffmpeg's -c:v bmp -pix_fmt rgb24 at 4x4: 24-bit.
      qmv::fuzz::LiteralBytes(
          "\x00\x00\x01\x00\x01\x00\x04\x04\x00\x00\x01\x00\x18\x00\x5D\x00\x00\x00\x16\x00\x00\x00\x28\x00\x00"
          "\x00\x04\x00\x00\x00\x08\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x30\x00\x00\x00\x00\x00\x00\x00"
          "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\x00\xFF\x7F\xFF\xFF\x00\xFF\x00\x80\x00"
          "\x00\x00\xFF\xFF\x00\xFF\x00\xFF\xFF\x00\x00\x00\x00\x00\xFF\xFF\x00\xFF\x00\xFF\xFF\x00\x00\x00\x00"
          "\x00\x00\x00\xFF\x00\xFF\x00\x00\xFF\xFF\x00\x00\x00\x00\x00"),
      // ffmpeg's -c:v png -pix_fmt rgba at 8x8: a PNG image.
      qmv::fuzz::LiteralBytes(
          "\x00\x00\x01\x00\x01\x00\x08\x08\x00\x00\x01\x00\x20\x00\x90\x00\x00\x00\x16\x00\x00\x00\x89\x50\x4E"
          "\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00\x08\x08\x06\x00\x00"
          "\x00\xC4\x0F\xBE\x8B\x00\x00\x00\x09\x70\x48\x59\x73\x00\x00\x00\x01\x00\x00\x00\x01\x00\x4F\x25\xC4"
          "\xD6\x00\x00\x00\x42\x49\x44\x41\x54\x78\x9C\x63\x60\x60\x60\xF8\xFF\x1F\x88\x41\xF0\x3F\x88\x84\x50"
          "\x60\x1E\x08\x30\xC0\x14\xFC\x87\x52\x60\x45\x08\x0E\x44\x01\x54\x1C\x43\x01\x03\x04\xD3\x5C\x01\x58"
          "\xF4\x00\xC3\xFF\x7A\xB0\xB0\x03\xC4\x2F\xF6\xFF\xFF\x37\x80\x19\xFB\x09\x2B\x00\x00\xC9\x5F\x92\x6E"
          "\x1C\x20\x15\x06\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82"),
      // A cursor resource whose palette count (0xFF0000FF) carried the place
      // of its pixels round past the end of memory.
      qmv::fuzz::LiteralBytes(
          "\x01\x00\x02\x00\x28\x00\x00\x00\x04\x00\x00\x00\x08\x00\x00\x01\x50\x00\x01\x00\x20\x00\x00\x00\x3F"
          "\x00\x40\x00\x00\x00\x00\x00\xFF\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x3E\x1E\x3E\x3E\x3E\x3E\x3E\x3E"
          "\x3E\xFF\xFF\x00\xFF\x00\xFF\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
          "\xFF\xFF\xFF\x4E\x31\x30\x5F\x5F\x63\x78\x78\x61\x62\x69\x76\x31\x31\x37\x5F\x5F\x63\x6C\x61\x73\x73"
          "\x5F\x74\x79\x70\x65\x5F\x69\x6E\x66\x6F\x45\x9F\x9F\x9F\x9F\x9F\x9F\x9F\x9F\x9F\x61\x59\x9F\x00\x00"
          "\x00\x00\x00\x04\x00\x00\x00"),
      // A resource directory of two images, 16x16 (id 1) and 32x32 (id 2).
      qmv::fuzz::LiteralBytes("\x00\x00\x01\x00\x02\x00\x10\x10\x00\x00\x01\x00\x20\x00\x68\x04\x00\x00\x01\x00"
                              "\x20\x20\x00\x00\x01\x00\x20\x00\xA8\x10\x00\x00\x02\x00"),
  };
}
