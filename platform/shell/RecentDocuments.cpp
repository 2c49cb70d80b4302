// SHAddToRecentDocs: the documents a program opened, newest first.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/NotifyIconArea.h"

namespace qmv::platform::shell {
namespace {

// The desktop keeps this many; older ones fall off the end.
constexpr size_t kKeptDocuments = 150;

std::mutex& DocumentsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<std::wstring>& Documents() {
  static auto* documents = new std::vector<std::wstring>;
  return *documents;
}

}  // namespace

std::vector<std::wstring> RecentDocuments() {
  std::lock_guard guard(DocumentsLock());
  return Documents();
}

bool RemoveRecentDocument(const std::wstring& path) {
  std::lock_guard guard(DocumentsLock());
  auto& documents = Documents();
  auto it = std::find(documents.begin(), documents.end(), path);
  if (it == documents.end()) return false;
  documents.erase(it);
  return true;
}

}  // namespace qmv::platform::shell

void SHAddToRecentDocs(UINT flags, LPCVOID pv) {
  using namespace qmv::platform::shell;
  std::lock_guard guard(DocumentsLock());
  auto& documents = Documents();
  if (!pv) {
    documents.clear();
    return;
  }
  std::wstring path;
  if (flags == SHARD_PATHW)
    path = static_cast<const wchar_t*>(pv);
  else if (flags == SHARD_PATHA)
    path = qmv::platform::Utf8ToWide(static_cast<const char*>(pv));
  else
    return;
  if (path.empty()) return;
  // Kept in the full form, so that one document is one entry however it was named.
  std::wstring full = path;
  qmv::platform::GetFullWindowsPath(path, full);
  // Names differ in case as files do here: only the same name is the same document.
  documents.erase(std::remove(documents.begin(), documents.end(), full), documents.end());
  documents.insert(documents.begin(), full);
  if (documents.size() > kKeptDocuments) documents.resize(kKeptDocuments);
}
