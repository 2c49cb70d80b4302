// The snapshot, the player and remote pages, embedded resources of the open
// media, the tool-bar image and the digital TV handlers.
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>

#include "common/DsmBags.h"
#include "platform/fs/pathmap.h"
#include "webserver/WebServer.h"
#include "webserver/WebJpeg.h"
#include "webserver/WebText.h"

namespace {

#pragma pack(push, 1)
// Mirrors the 40-byte BITMAPINFOHEADER at the start of a packed DIB. ServeSnapshot copies raw
// bytes into it, so field order, widths and packing must not change.
struct DibHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(DibHeader) == 40);

// An empty file counts as a failure, which lets ServeButtonsImage move on to its next candidate.
// The string may already be overwritten when this returns false.
bool ReadFileToStringA(const std::wstring& path, std::string& data) {
  const std::string posix = qmv::platform::WindowsPathToPosix(path);
  if (posix.empty()) return false;
  std::ifstream in(posix, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && !data.empty();
}

}  // namespace

bool CWebClientSocket::Serve404(std::string& header, std::string& body, std::string& mime) {
  m_server->LoadPage(502, body, ByteStringToWide(m_path));
  return true;
}

bool CWebClientSocket::ServeRemote(std::string& header, std::string& body, std::string& mime) {
  m_server->LoadPage(540, body, ByteStringToWide(m_path));
  return true;
}

// The placeholder is filled after the page is loaded. With the preview on, the image it inserts
// requests snapshot.jpg, so both this page and ServeSnapshot depend on enablePreview.
bool CWebClientSocket::ServePlayer(std::string& header, std::string& body, std::string& mime) {
  m_server->LoadPage(505, body, ByteStringToWide(m_path));
  if (m_server->Settings().enablePreview)
    ReplaceAll(body, "[preview]",
               "<img src=\"snapshot.jpg\" id=\"snapshot\" alt=\"snapshot\" onload=\"onLoadSnapshot()\" "
               "onabort=\"onAbortErrorSnapshot()\" onerror=\"onAbortErrorSnapshot()\">");
  else
    ReplaceAll(body, "[preview]", "Preview is currently disabled. You can enable it in QMV-SENQ's options.");
  return true;
}

// Turns the player's current frame into top-down RGB rows and hands them to EncodeJpeg. It returns
// false when there is no frame or its format or size is not handled; a refused preview or a failed
// encoding returns true with its own status line.
bool CWebClientSocket::ServeSnapshot(std::string& header, std::string& body, std::string& mime) {
  if (!m_server->Settings().enablePreview) {
    header = "HTTP/1.0 403 Forbidden\r\n";
    return true;
  }
  WebVideoFrame frame;
  // The size is checked before the copy, as a shorter buffer would be read past its end.
  if (!m_player->GetVideoFrame(frame) || frame.dib.size() < sizeof(DibHeader)) return false;
  DibHeader bih;
  std::memcpy(&bih, frame.dib.data(), sizeof bih);
  const int bpp = bih.biBitCount;
  // Only direct-colour pixels are converted; a DIB of 8 bits or fewer needs a palette, which is
  // not read here.
  if (bpp != 16 && bpp != 24 && bpp != 32) return false;
  const int width = bih.biWidth;
  // A negative height marks rows stored top-down; the sign is used again below to choose the
  // source row.
  const int height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  // The limit also bounds the RGB buffer: 16384 x 16384 x 3 is 805306368 bytes.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  // Rows of a DIB are padded to four bytes, whatever the pixel size.
  const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  // The rows are taken to follow the header. A longer header moves them back by its own size,
  // while a stated size below 40 is treated as 40.
  const size_t offset = bih.biSize >= sizeof(DibHeader) ? bih.biSize : sizeof(DibHeader);
  // Every row must be present before any is read. A 24-bit frame of 3 x 2 pixels has 9 bytes per
  // row, padded to 12, so it needs 40 + 24 = 64 bytes.
  if (frame.dib.size() < offset + stride * height) return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    // Bottom-up frames are flipped here: with a height of 4, output row 0 reads stored row 3.
    const int source = bih.biHeight < 0 ? y : height - 1 - y;
    const uint8_t* row = frame.dib.data() + offset + stride * source;
    uint8_t* out = &rgb[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      uint8_t r, g, b;
      if (bpp == 32) {
        // DIB pixels are stored blue first; the fourth byte is ignored.
        b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2];
      } else if (bpp == 24) {
        b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
      } else {
        const unsigned v = row[x * 2] | (row[x * 2 + 1] << 8);
        // Sixteen-bit pixels are split as 5-6-5. Repeating the top bits in the low ones stretches
        // each part to the full range: red 31 becomes 248 | 7 = 255, and 0 stays 0.
        const unsigned r5 = (v >> 11) & 31, g6 = (v >> 5) & 63, b5 = v & 31;
        r = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
        g = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
        b = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
      }
      out[x * 3] = r, out[x * 3 + 1] = g, out[x * 3 + 2] = b;
    }
  }
  std::string jpeg;
  if (!EncodeJpeg(rgb, width, height, jpeg) || jpeg.empty()) {
    // A failed encoding is the server's fault, not an empty picture.
    header = "HTTP/1.0 500 Internal Server Error\r\n";
    return true;
  }
  // Appended, not assigned, so that header text already set by the caller is kept; the error
  // branches replace it.
  header += kNoCacheHeaders;
  body = std::move(jpeg);
  mime = "image/jpeg";
  return true;
}

// Looks up a resource of the open media by the id in the query string. A missing, empty or unknown
// id returns false and leaves the answer to the caller.
bool CWebClientSocket::ServeResource(std::string& header, std::string& body, std::string& mime) {
  auto id = m_get.find("id");
  if (id == m_get.end() || id->second.empty()) return false;
  std::vector<BYTE> data;
  CStringW type;
  if (!DSMResourceRegistry::CopyResourceByText(id->second.c_str(), &data, &type)) return false;
  body.assign(data.begin(), data.end());
  mime = WideToByteString(std::wstring(type.GetString()));
  // A type from a media file cannot carry a line break into the header.
  if (mime.find_first_of("\r\n") != std::string::npos) mime = "application/octet-stream";
  return true;
}

// The first readable file wins: the program folder before the application data folder, the sizes
// in the order listed, and SVG before PNG for each size. Without a usable custom set the built-in
// image is served.
bool CWebClientSocket::ServeButtonsImage(std::string& header, std::string& body, std::string& mime) {
  // A browser may keep the image for ten minutes, so a changed toolbar can show up late.
  header += "Cache-Control: max-age=600\r\n";
  const CWebServerSettings settings = m_server->Settings();
  // A set name is one folder name: nothing that climbs out of "toolbars".
  const bool plainName = settings.toolbarName.find_first_of(L"\\/:") == std::wstring::npos &&
                         settings.toolbarName != L".." && settings.toolbarName != L".";
  if (settings.toolbarType > 0 && !settings.toolbarName.empty() && plainName) {
    std::vector<std::wstring> folders{settings.programFolder};
    if (!settings.appDataFolder.empty()) folders.push_back(settings.appDataFolder);
    for (std::wstring folder : folders) {
      if (folder.empty()) continue;
      if (folder.back() != L'\\') folder += L'\\';
      for (const wchar_t* size : {L"48", L"32", L"64", L"24", L"16"}) {
        // For a set named Dark this gives, for example, C:\App\toolbars\Dark\buttons48, to which
        // the extension is added.
        const std::wstring base = folder + L"toolbars\\" + settings.toolbarName + L"\\buttons" + size;
        if (ReadFileToStringA(base + L".svg", body)) {
          mime = "image/svg+xml";
          return true;
        }
        if (ReadFileToStringA(base + L".png", body)) {
          mime = "image/png";
          return true;
        }
      }
    }
  }
  if (CWebServer::LoadResourceBytes(706, body, L"SVG")) {
    mime = "image/svg+xml";
    return true;
  }
  return false;
}

bool CWebClientSocket::ServeDvbChannels(std::string& header, std::string& body, std::string& mime) {
  if (m_player->Snapshot().playbackKind != 4) {
    header = "HTTP/1.0 503 Service Unavailable\r\n";
    return true;
  }
  body = m_player->DvbChannelsJson();
  mime = "application/json";
  return true;
}

// The checks run from general to specific: permission (403), digital TV in use (503), a usable
// number (400), an existing channel (404). Only then is the command sent.
bool CWebClientSocket::ServeDvbSetChannel(std::string& header, std::string& body, std::string& mime) {
  if (!IsChangeAllowed()) {
    header = "HTTP/1.0 403 Forbidden\r\n";
    return true;
  }
  if (m_player->Snapshot().playbackKind != 4) {
    header = "HTTP/1.0 503 Service Unavailable\r\n";
    return true;
  }
  auto idx = m_request.find("idx");
  int number = -1;
  // The end test must come first, since idx is dereferenced after it. The scan stops at the first
  // character that is not a digit, so "12abc" counts as 12.
  if (idx == m_request.end() || std::swscanf(idx->second.c_str(), L"%d", &number) != 1 || number < 0) {
    header = "HTTP/1.0 400 Bad Request\r\n";
    return true;
  }
  if (!m_player->HasDvbChannel(number)) {
    header = "HTTP/1.0 404 Not Found\r\n";
    return true;
  }
  // A channel is chosen by its offset from command 4300: number 7 sends 4307.
  m_player->SendCommand(4300 + static_cast<UINT>(number));
  return true;
}
