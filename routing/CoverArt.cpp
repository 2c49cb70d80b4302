/*
 * Finds a picture for an audio path by trying fixed names on disk, by following a descriptor to
 * its disc image, or by asking the filters of a graph for embedded pictures. The disk lookups
 * return a path and stop at the first hit, so the order of names and extensions is their priority.
 * ReadSacdTrackDescriptor settles the disc image first and then hands its path to the plain
 * lookups. LoadEmbeddedCoverArt works apart from them: it scores candidates and copies the bytes
 * of the best one.
 */
#include "routing/CoverArt.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "common/DsmBags.h"
#include "common/TextUtils.h"
#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/shlwapi.h"

namespace {

bool Exists(const CStringW& path) { return !path.IsEmpty() && PathFileExistsW(path); }

// The extension of the last component, dot included; empty when none.
CStringW ExtensionOf(const CStringW& path) {
  // The dot must come after the last separator, or a dotted folder would supply the extension: in
  // "C:\a.b\song" the last dot is at 4 and the last slash at 6, so the result is empty.
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  const int dot = path.ReverseFind(L'.');
  return dot > slash ? path.Mid(dot) : CStringW();
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool HasDrive(const CStringW& path) { return path.GetLength() >= 2 && path[1] == L':' && iswalpha(path[0]); }

// The target of a descriptor joined to the descriptor's folder; empty for
// network and device paths, which a downloaded descriptor could use to make
// the player reach out to a host.
CStringW JoinTarget(const CStringW& folder, const CStringW& target) {
  if (target.GetLength() >= 2 && IsSeparator(target[0]) && IsSeparator(target[1])) return {};
  if (HasDrive(target)) {
    if (target.GetLength() >= 3 && IsSeparator(target[2])) return target;
    // A drive without a slash is relative to a position on that drive: with the folder "D:\Music",
    // "d:disc.iso" becomes "D:\Music\disc.iso". A target on another drive stays as it is, because
    // the folder says nothing about a position there.
    if (HasDrive(folder) && towupper(folder[0]) == towupper(target[0])) {
      CStringW joined = folder;
      if (!joined.IsEmpty() && !IsSeparator(joined[joined.GetLength() - 1])) joined += L'\\';
      return joined + target.Mid(2);
    }
    return target;
  }
  // A single leading slash starts at the root of the folder's drive: "\discs\a.iso" from
  // "D:\Music" gives "D:\discs\a.iso".
  if (!target.IsEmpty() && IsSeparator(target[0])) return HasDrive(folder) ? folder.Left(2) + target : target;
  CStringW joined = folder;
  if (!joined.IsEmpty() && !IsSeparator(joined[joined.GetLength() - 1])) joined += L'\\';
  return joined + target;
}

CStringW FolderOf(const CStringW& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  CStringW folder = slash >= 0 ? path.Left(slash) : CStringW();
  while (folder.GetLength() > 3 && IsSeparator(folder[folder.GetLength() - 1])) folder.Truncate(folder.GetLength() - 1);
  return folder;
}

bool AllDigits(const std::string& text, unsigned long long& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
    // Tested after every digit, so the value is at most 0xFFFFFFFF before the next multiplication
    // and cannot wrap, however long the text is.
    if (value > 0xFFFFFFFFull) return false;
  }
  return true;
}

// The disc image a ".quorsacd" file names, or empty.
CStringW DescriptorTarget(const CStringW& descriptor) {
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(std::wstring_view(descriptor, size_t(descriptor.GetLength())), posix))
    return {};
  std::ifstream in(posix, std::ios::binary);
  if (!in) return {};
  // One byte more than the limit of 65536 is asked for, so an oversized file shows itself by
  // filling the buffer. A shorter file sets eof and fail but not bad, which is why only bad()
  // counts as a failure.
  std::string bytes(65537, '\0');
  in.read(bytes.data(), 65537);
  if (in.bad()) return {};
  bytes.resize(size_t(in.gcount()));
  if (bytes.size() > 65536 || bytes.find('\0') != std::string::npos) return {};

  std::vector<std::string> lines;
  // Takes at most four lines and ignores the rest. A newline at the end yields one more, empty
  // line: "a\nb\n3\n" gives four.
  for (size_t start = 0; start <= bytes.size() && lines.size() < 4;) {
    size_t end = bytes.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (last) break;
    start = end + 1;
  }
  if (lines.size() < 3) return {};
  const bool version2 = lines[0] == "QUOR-SACD-TRACK-2";
  if (!version2 && lines[0] != "QUOR-SACD-TRACK-1") return {};
  if (lines[1].empty()) return {};
  unsigned long long track = 0;
  // The track is only validated: 1 to 255 in the first version, 0 as well in the second. The
  // returned path depends on the second line alone.
  if (!AllDigits(lines[2], track) || track > 255 || (!version2 && track == 0)) return {};
  if (version2 && (lines.size() < 4 || (lines[3] != "auto" && lines[3] != "stereo" && lines[3] != "multichannel")))
    return {};
  const CStringW target(qmv::platform::Utf8ToWide(lines[1]).c_str());
  return JoinTarget(FolderOf(descriptor), target);
}

CStringW Lower(const BSTR text) {
  CStringW lower(text ? text : L"");
  lower.MakeLower();
  return lower;
}

}  // namespace

CStringW FindCoverArtForMedia(const CStringW& mediaPath) {
  if (mediaPath.IsEmpty() || IsUrl(mediaPath)) return {};
  const CStringW extension = ExtensionOf(mediaPath);
  const CStringW stem = mediaPath.Left(mediaPath.GetLength() - extension.GetLength());
  for (LPCWSTR suffix : {L".jpg", L".jpeg", L".png"})
    if (Exists(stem + suffix)) return stem + suffix;
  return {};
}

CStringW FindCoverArtFile(const CStringW& folder, bool* /*found*/) {
  if (folder.IsEmpty()) return {};
  for (LPCWSTR name : {L"cover", L"folder", L"front"})
    for (LPCWSTR extension : {L".jpg", L".jpeg", L".png", L".bmp"}) {
      const CStringW candidate = folder + L"\\" + name + extension;
      if (Exists(candidate)) return candidate;
    }
  return {};
}

namespace {

// The first entry the file system lists for the pattern, as a path.
CStringW FirstMatch(const CStringW& pattern) {
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) return {};
  FindClose(search);
  const int slash = std::max(pattern.ReverseFind(L'\\'), pattern.ReverseFind(L'/'));
  // FindFirstFileW reports a bare name, so the pattern's folder is put back in front. Without a
  // separator slash is -1 and nothing is added.
  return pattern.Left(slash + 1) + data.cFileName;
}

CStringW FirstImage(const CStringW& stem) {
  for (LPCWSTR extension : {L".png", L".jp*g", L".bmp"})
    if (CStringW match = FirstMatch(stem + extension); !match.IsEmpty()) return match;
  return {};
}

}  // namespace

CStringW FindCoverArtFile(const CStringW& base, const CStringW& folder, const CStringW& author, bool* found) {
  if (found) *found = false;
  if (folder.IsEmpty()) return {};
  // Only this hit sets `found`; the folder and author images below return a path with it still
  // false.
  if (CStringW beside = FirstImage(base); !base.IsEmpty() && !beside.IsEmpty()) {
    if (found) *found = true;
    return beside;
  }
  for (LPCWSTR name : {L"front", L"cover", L"folder"})
    if (CStringW match = FirstImage(folder + L"\\" + name); !match.IsEmpty()) return match;
  if (!author.IsEmpty())
    if (CStringW match = FirstImage(folder + L"\\*" + author + L"*"); !match.IsEmpty()) return match;
  return {};
}

CStringW ReadSacdTrackDescriptor(const CStringW& mediaPath) {
  try {
    if (mediaPath.IsEmpty() || IsUrl(mediaPath)) return {};
    CStringW image = mediaPath;
    // One level only: the extension test below runs on the target, so a descriptor that names
    // another descriptor ends empty, as does a failed parse.
    if (ExtensionOf(image).CompareNoCase(L".quorsacd") == 0) image = DescriptorTarget(mediaPath);
    const CStringW extension = ExtensionOf(image);
    if (extension.CompareNoCase(L".sacd") != 0 && extension.CompareNoCase(L".iso") != 0) return {};
    if (IsUrl(image) || !Exists(image)) return {};
    const CStringW named = FindCoverArtForMedia(image);
    return named.IsEmpty() ? FindCoverArtFile(FolderOf(image)) : named;
  } catch (const std::exception&) {
    return {};
  }
}

bool LoadEmbeddedCoverArt(IFilterGraph* graph, std::vector<BYTE>& data) {
  data.clear();
  ATL::CComPtr<IFilterGraph> held;
  // Attach adds no reference, so `held` gives back the caller's one on every way out, early
  // returns included.
  held.Attach(graph);
  ATL::CComPtr<IEnumFilters> filters;
  if (!held || FAILED(held->EnumFilters(&filters)) || !filters) return false;
  int best = 0;
  for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    ATL::CComQIPtr<IDSMResourceBag> bag = filter.p;
    if (!bag) continue;
    for (DWORD i = 0; i < bag->GetResourceCount(); ++i) {
      // Nulled anew for each resource, because all four are freed below even when GetResource
      // fails; a pointer left from the last round would be freed twice.
      BSTR name = nullptr, description = nullptr, mime = nullptr;
      BYTE* bytes = nullptr;
      DWORD length = 0;
      DWORD_PTR tag = 0;
      const HRESULT hr = bag->GetResource(i, &name, &description, &mime, &bytes, &length, &tag);
      if (SUCCEEDED(hr) && bytes && length) {
        const CStringW nameText(name ? name : L"");
        int score = -1;
        if (nameText.Left(13) == L"EmbeddedCover" && nameText.GetLength() >= 13) {
          const CStringW desc = Lower(description);
          score = desc.Find(L"cover") >= 0 || desc.Find(L"front") >= 0 ? 2 : 1;
        } else if (best == 0 && Lower(mime).Find(L"image") >= 0) {
          const CStringW lowerName = Lower(name);
          score = lowerName.Find(L"cover") >= 0 || lowerName.Find(L"front") >= 0 ? 1 : 0;
        }
        // Among equal scores the earlier picture stays. The empty test lets a first score of 0 in,
        // since best starts at 0.
        if (score >= 0 && (score > best || data.empty())) {
          data.assign(bytes, bytes + length);
          best = score;
        }
      }
      SysFreeString(name);
      SysFreeString(description);
      SysFreeString(mime);
      CoTaskMemFree(bytes);
      // No score exceeds 2, so the search can end here, after this resource's memory has been
      // freed.
      if (!data.empty() && best == 2) return true;
    }
  }
  return !data.empty();
}
