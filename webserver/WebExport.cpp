// Writes the built-in pages and resources into a folder, so that a user can
// start a web root of their own from them.
#include <sys/stat.h>

#include <fstream>

#include "platform/fs/pathmap.h"
#include "platform/resources/resourceapi.h"
#include "webserver/WebServer.h"

namespace {

// A path that maps to nothing, or a file that cannot be opened, is skipped silently; an existing
// file of that name is replaced.
void WriteBytes(const std::wstring& path, const std::string& data) {
  const std::string posix = qmv::platform::WindowsPathToPosix(path);
  if (posix.empty()) return;
  std::ofstream out(posix, std::ios::binary | std::ios::trunc);
  if (out) out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace

// Names are appended directly to the folder, so it must end with a separator: L"C:\\web\\" plus
// L"index.html".
void CWebServer::ExportDefaultPages(const std::wstring& folder) {
  RegisterTables();
  static const std::pair<unsigned, const wchar_t*> kPages[] = {
      {501, L"index.html"},     {500, L"info.html"}, {503, L"browser.html"}, {504, L"controls.html"},
      {537, L"variables.html"}, {502, L"404.html"},  {505, L"player.html"},  {540, L"remote.html"}};
  std::string data;
  for (const auto& [id, name] : kPages)
    if (LoadResourceBytes(id, data, RT_HTML)) WriteBytes(folder + name, data);
  const std::string images = qmv::platform::WindowsPathToPosix(folder + L"img");
  // The result is ignored, so an img folder that already exists does no harm.
  if (!images.empty()) ::mkdir(images.c_str(), 0777);
  for (const auto& [url, id] : BuiltInResources) {
    if (!LoadResourceBytes(id, data, L"FILE") && !LoadResourceBytes(id, data, L"PNG")) continue;
    std::wstring relative;
    // Drops the leading slash and turns the others into backslashes: "/img/a.png" becomes
    // "img\a.png". The URL must not be empty, or substr throws.
    for (char c : url.substr(1)) relative += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    WriteBytes(folder + relative, data);
  }
}
