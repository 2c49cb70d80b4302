// Source filter selection: which filters may read a file or address, in which
// order they are tried, and how each one is added and made to load it.
#include <atomic>
#include <cwctype>

#include "common/ComModules.h"
#include "filters/internal/rar/RARFileSource.h"
#include "graph/FGManager.h"
#include "graph/FilterGraphLog.h"
#include "graph/NullRendererFilters.h"
#include "graph/OpenMediaData.h"
#include "graph/RegKeyReader.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/base/debugapi.h"
#include "platform/base/handles.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"
#include "platform/lav/lavfilters.h"
#include "platform/registry/winreg.h"

namespace {

// The suite's own sources: ahead of everything found by signature when the
// extension names them.
const CLSID kSuiteSources[] = {
    {0x4E01D16A, 0x59D2, 0x44F1, {0xA5, 0xD2, 0x9A, 0x1C, 0x32, 0x4B, 0x0C, 0x8A}},  // matrix FLAC
    {0x8AE7BA54, 0xD8B5, 0x42E1, {0x8C, 0xD7, 0x47, 0xF2, 0x86, 0x56, 0x3A, 0x19}},  // matrix WAV
    {0x25A046C8, 0x0D74, 0x45DC, {0xA1, 0xE1, 0x8D, 0x4B, 0x61, 0x73, 0x0A, 0x29}},  // matrix ALAC
    {0x7B21D743, 0x0D12, 0x4BBF, {0x9F, 0x71, 0xCE, 0xDC, 0x7A, 0x63, 0xA2, 0x04}},  // CUE+WAV PCM
    {0x04775AC7, 0x335B, 0x41E0, {0xB3, 0x3C, 0xC6, 0xE7, 0x49, 0x90, 0x73, 0x7E}},  // tracker modules
    {0x350294A4, 0xD3C5, 0x4836, {0xB9, 0x38, 0x82, 0xEE, 0xBD, 0x8A, 0x12, 0x73}},  // APE
    {0xBE31029F, 0x63CF, 0x4F5C, {0xBD, 0x98, 0xD8, 0xC1, 0x27, 0x1C, 0xB0, 0x14}},  // DSD
    {0xE0C06F83, 0xB4D0, 0x4BDF, {0xA1, 0x28, 0xF6, 0x26, 0x13, 0xDA, 0xD7, 0x4D}},  // SHN
    {0x909FB267, 0xE553, 0x4D45, {0xAD, 0xE5, 0x7B, 0xB5, 0x37, 0x63, 0xA7, 0x63}},  // WavPack
    {0xF472DD59, 0xBA2C, 0x4935, {0x88, 0x71, 0xB5, 0x97, 0x68, 0x4F, 0x81, 0xA6}},  // OptimFROG
};
// Length of the leading run of kSuiteSources whose matches are also written to the debug output:
// indexes 0, 1 and 2, the FLAC, WAV and ALAC entries. Reordering the table or inserting an entry
// ahead of them means adjusting this count too.
const size_t kMatrixSourceCount = 3;
const CLSID kScriptSource = {0x7D3BBD5A, 0x880D, 0x4A30, {0xA2, 0xD1, 0x7B, 0x8C, 0x27, 0x41, 0xAF, 0xEF}};
// Matters in two places: the source gets the requested archive member before it loads, and
// RenderFile lets its failure outrank the failures of the other candidates.
const CLSID kRarSource = {0x9FFE11D2, 0x29F2, 0x463F, {0xAD, 0x5F, 0xC0, 0x4A, 0x5E, 0xE2, 0xE5, 0x8D}};
// Has a loading branch of its own in AddSourceFilterFromList: no media type is passed to it, and
// its output pin is not checked for playlist types.
const CLSID kLavSplitterSource = {0xB98D13E7, 0x55DB, 0x4385, {0xA3, 0x3D, 0x09, 0xFD, 0x1B, 0xA2, 0x63, 0x38}};
const CLSID kNetShowSource = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};
// The system's playlist types (ASX and XML), which only the NetShow source
// reads properly.
const GUID kPlaylistSubtypes[] = {
    {0x640999A0, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x640999A1, 0xA946, 0x11D0, {0xA5, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0xD51BD5AE, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}},
};

// clsid may be read only after a true return. Empty text is turned down here, so a missing
// registry value and an unreadable one look alike to the callers.
bool ParseClsid(const CStringW& text, CLSID& clsid) {
  return !text.IsEmpty() && SUCCEEDED(CLSIDFromString(text, &clsid));
}

template <class List>
bool Contains(const List& list, const CStringW& value) {
  for (const auto& item : list)
    if (item == value) return true;
  return false;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Two digits make one byte, so "1A45" gives 0x1A and 0x45. A lone last digit is dropped without an
// error, which is why MatchesByteSignature refuses odd lengths before it calls this. After a false
// return the vector may hold the bytes read so far.
bool HexBytes(const CStringW& text, std::vector<BYTE>& bytes) {
  bytes.clear();
  for (int i = 0; i + 1 < text.GetLength(); i += 2) {
    const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(BYTE(hi << 4 | lo));
  }
  return true;
}

// wcstoll stops at the first character it cannot use, so the check on the end pointer refuses
// "12x". A leading minus passes, and signature offsets depend on that.
bool ParseDecimal(const CStringW& text, LONGLONG& value) {
  if (text.IsEmpty()) return false;
  wchar_t* end = nullptr;
  value = wcstoll(text, &end, 10);
  return end && *end == 0;
}

// A string value of at most 256 characters; false when missing, of another
// type or longer.
bool ReadShortText(HKEY key, LPCWSTR subkey, LPCWSTR value, CStringW& text, LSTATUS* status = nullptr) {
  WCHAR buffer[257] = {};
  // RegGetValueW takes the size in bytes, 512 here, while the buffer has 257 zeroed characters, so
  // the text built from it stays terminated even if all 512 bytes are filled.
  DWORD size = sizeof(WCHAR) * 256;
  const LSTATUS result = RegGetValueW(key, subkey, value, RRF_RT_REG_SZ, nullptr, buffer, &size);
  // Lets a caller tell a malformed value from a missing one, which the plain bool cannot do.
  if (status) *status = result;
  text = buffer;
  return result == ERROR_SUCCESS;
}

}  // namespace

// Tests a file against a comma-separated signature of offset, length, mask, value groups, all of
// which must match. For example, "4,4,,66747970" asks for the bytes 66 74 79 70 at offset 4.
// Anything malformed, unreadable or past the end of the file counts as no match. The call moves
// the file pointer, so the handle must be seekable and its position cannot be relied on
// afterwards.
bool MatchesByteSignature(HANDLE file, const CStringW& signature) {
  std::vector<CStringW> parts;
  int start = 0;
  for (;;) {
    const int comma = signature.Find(L',', start);
    CStringW part = comma < 0 ? signature.Mid(start) : signature.Mid(start, comma - start);
    part.Trim();
    parts.push_back(part);
    if (comma < 0) break;
    start = comma + 1;
  }
  // One whole group is the minimum. Text without commas gives a single part and ends here, before
  // the file is touched.
  if (parts.size() < 4) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return false;

  size_t at = 0;
  for (; parts.size() - at >= 4; at += 4) {
    const CStringW& offsetText = parts[at];
    const CStringW& lengthText = parts[at + 1];
    CStringW mask = parts[at + 2];
    const CStringW& value = parts[at + 3];
    LONGLONG offset = 0, length = 0;
    if (offsetText.IsEmpty() || lengthText.IsEmpty() || value.IsEmpty()) return false;
    if (!ParseDecimal(offsetText, offset) || !ParseDecimal(lengthText, length)) return false;
    // The length counts bytes and the value counts hex digits, so length 4 needs exactly 8 digits.
    // This also keeps the value even for HexBytes.
    if (value.GetLength() % 2 || LONGLONG(value.GetLength()) != length * 2) return false;

    while (mask.GetLength() < value.GetLength()) mask += L'F';
    // An empty mask has been filled up with F digits by now, so each bit is compared; a short one
    // gets F digits at its end, and one longer than the value is cut to fit.
    std::vector<BYTE> maskBytes, valueBytes;
    if (!HexBytes(mask.Left(value.GetLength()), maskBytes) || !HexBytes(value, valueBytes)) return false;

    LARGE_INTEGER position{};
    // A negative offset counts back from the end: -128 in a file of 1000 bytes reads from 872. If
    // that lands before the start of the file, the signature does not match.
    position.QuadPart = offset < 0 ? size.QuadPart + offset : offset;
    if (position.QuadPart < 0 || !SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return false;
    for (size_t i = 0; i < valueBytes.size(); ++i) {
      BYTE byte = 0;
      DWORD read = 0;
      if (!ReadFile(file, &byte, 1, &read, nullptr) || read != 1) return false;
      // The mask applies to the file's byte alone, so the value must already be zero outside it:
      // with mask F0, value 40 matches 4F, but value 4F can match nothing.
      if ((byte & maskBytes[i]) != valueBytes[i]) return false;
    }
  }
  // One to three parts left over after the last whole group make the signature malformed, even
  // though the groups before them matched.
  return at == parts.size();
}

// Builds a descriptor for a filter known only by its CLSID, with the merit of the first entry for
// that CLSID in the given list, or MERIT64_DO_USE when there is none. The caller receives a newly
// allocated object and has to hand it on, as CollectSourceFilters does by inserting it into its
// list.
CFGFilterRegistry* CFGManager::MakeRegistryDescriptor(const CLSID& clsid,
                                                      const std::list<std::unique_ptr<CFGFilter>>& list) {
  UINT64 merit = MERIT64_DO_USE;
  for (const auto& filter : list) {
    if (filter->GetCLSID() == clsid) {
      merit = filter->GetMerit();
      break;
    }
  }
  return new CFGFilterRegistry(clsid, merit);
}

// Fills the list with the candidates for a file or address, each under a group number; a lower
// group stands for a stronger claim. Group 0 is for suite and script sources, 1 for signatures or
// protocols, 2 for extensions, 3 for sources with no conditions, and 4 and up for registry entries
// and the system readers. Descriptors owned by m_source or m_override go in with both flags off,
// while those allocated here use Insert's defaults.
HRESULT CFGManager::CollectSourceFilters(LPCWSTR fileName, CFGFilterList& list) {
  if (!fileName) return E_POINTER;
  list.Clear();

  CStringW name(fileName);
  name.TrimLeft();
  CStringW forProtocol = name;
  // Only this copy loses the long-path prefix, so that "\\?\C:\a.flac" gives the protocol "c". The
  // file itself is still opened by the full name.
  if (forProtocol.Left(4) == L"\\\\?\\") forProtocol = forProtocol.Mid(4);
  CStringW protocol;
  if (const int colon = forProtocol.Find(L':'); colon >= 0) protocol = forProtocol.Left(colon);
  protocol.TrimRight(L':');
  protocol.MakeLower();
  CStringW extension;
  {
    // A dot counts only after the last separator: in "C:\a.b\track" the dot is at 4 and the slash
    // at 6, so there is no extension. With neither present both are -1, and the extension stays
    // empty too.
    const int slash = std::max(name.ReverseFind(L'\\'), name.ReverseFind(L'/'));
    const int dot = name.ReverseFind(L'.');
    if (dot > slash) extension = name.Mid(dot);
    extension.MakeLower();
  }

  HANDLE file = INVALID_HANDLE_VALUE;
  // No colon gives an empty protocol and a drive letter gives one character, so both mean a path
  // on disk. A longer one such as "http" skips the open and is matched by protocol below.
  if (protocol.GetLength() <= 1 || protocol == L"file") {
    file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A .cda track may fail to open and still go on; without a handle it then takes the same
    // branches as an address. Any other file that cannot be opened ends the search here.
    if (file == INVALID_HANDLE_VALUE && extension != L".cda") return VFW_E_NOT_FOUND;
  }
  const bool open = file != INVALID_HANDLE_VALUE;

  // Without an open file there are no bytes to test, so the protocol decides; with one, the
  // signatures do. One matching signature is enough to enter a source.
  for (const auto& source : m_source) {
    if (!open) {
      if (Contains(source->m_protocols, protocol)) list.Insert(source.get(), 0, false, false);
    } else {
      for (const CStringW& signature : source->m_chkbytes) {
        if (MatchesByteSignature(file, signature)) {
          list.Insert(source.get(), 1, false, false);
          break;
        }
      }
    }
  }

  if (!extension.IsEmpty()) {
    for (const auto& source : m_source) {
      if (!Contains(source->m_extensions, extension)) continue;
      const CLSID clsid = source->GetCLSID();
      // An ordinary extension match ranks behind the signature matches in group 1. The suite's own
      // sources move to group 0, so for them the file's name outweighs its content.
      int group = 2;
      for (size_t i = 0; i < std::size(kSuiteSources); ++i) {
        if (clsid != kSuiteSources[i]) continue;
        group = 0;
        if (i < kMatrixSourceCount) {
          CStringW line;
          line.Format(L"QMV-SENQ Quor-Matrix Stage4: native source priority=0; file=%s\n", static_cast<LPCWSTR>(name));
          OutputDebugStringW(line);
        }
      }
      list.Insert(source.get(), group, false, false);
    }
  }

  // Sources that state no protocol, signature or extension would otherwise not be entered at all;
  // they come after those with a positive match.
  for (const auto& source : m_source)
    if (source->m_protocols.empty() && source->m_chkbytes.empty() && source->m_extensions.empty())
      list.Insert(source.get(), 3, false, false);

  if (!open) {
    CRegKeyReader protocolKey;
    // The protocol's own key under HKEY_CLASSES_ROOT can name a source per extension, tried first
    // as group 4, and one for the whole protocol as group 5.
    if (!protocol.IsEmpty() && protocolKey.Open(HKEY_CLASSES_ROOT, protocol)) {
      CStringW text;
      CLSID clsid;
      if (!extension.IsEmpty() && ReadShortText(protocolKey, L"Extensions", extension, text) && ParseClsid(text, clsid))
        list.Insert(MakeRegistryDescriptor(clsid, m_override), 4);
      if (ReadShortText(protocolKey, nullptr, L"Source Filter", text) && ParseClsid(text, clsid))
        list.Insert(MakeRegistryDescriptor(clsid, m_override), 5);
    }
    // The system's URL reader goes in for whatever was not opened as a file, even when the
    // registry has no key for the protocol.
    list.Insert(new CFGFilterRegistry(CLSID_URLReader, MERIT64_DO_USE), 6);
  } else {
    // Walks "Media Type", then a major type key, then a subtype key. Keys whose names are not
    // CLSIDs are passed over, as are subtypes without a usable "Source Filter" value.
    CRegKeyReader mediaTypes;
    if (mediaTypes.Open(HKEY_CLASSES_ROOT, L"Media Type")) {
      CStringW majorName;
      for (DWORD i = 0; mediaTypes.SubkeyName(i, majorName); ++i) {
        CLSID major;
        CRegKeyReader majorKey;
        if (!ParseClsid(majorName, major) || !majorKey.Open(mediaTypes, majorName)) continue;
        CStringW subName;
        for (DWORD j = 0; majorKey.SubkeyName(j, subName); ++j) {
          CLSID sub, source;
          CRegKeyReader subKey;
          CStringW sourceText;
          if (!ParseClsid(subName, sub) || !subKey.Open(majorKey, subName)) continue;
          if (!ReadShortText(subKey, nullptr, L"Source Filter", sourceText) || !ParseClsid(sourceText, source) ||
              source == GUID_NULL)
            continue;
          // Each value under the subtype is tried as a signature, whatever its name. The "Source
          // Filter" value turns up here as well, but a CLSID has no commas and so is no match.
          for (DWORD k = 0;; ++k) {
            WCHAR valueName[256];
            DWORD nameLength = 256, type = 0;
            WCHAR data[129] = {};
            DWORD dataSize = 256;
            if (RegEnumValueW(subKey, k, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data),
                              &dataSize) != ERROR_SUCCESS)
              break;
            if (!MatchesByteSignature(file, data)) continue;
            CFGFilterRegistry* filter = MakeRegistryDescriptor(source, m_override);
            filter->AddMediaTypePair(major, sub);
            // A filter whose merit was raised to MERIT64_ABOVE_DSHOW or more ranks in group 7; the
            // rest share group 9 with the system's file reader added at the end.
            list.Insert(filter, filter->GetMerit() >= MERIT64_ABOVE_DSHOW ? 7 : 9);
            // One matching signature settles this subtype; going on could enter the same source
            // again for the same pair of types.
            break;
          }
        }
      }
    }
  }

  if (!extension.IsEmpty()) {
    const CStringW key = L"Media Type\\Extensions\\" + extension;
    CStringW text;
    LSTATUS status = ERROR_SUCCESS;
    CLSID source = GUID_NULL;
    const bool read = ReadShortText(HKEY_CLASSES_ROOT, key, L"Source Filter", text, &status);
    // Text from a value reported as ERROR_INVALID_DATA is still tried, but must then give a CLSID
    // other than GUID_NULL. A value that was read normally is taken as it parses.
    if ((read || status == ERROR_INVALID_DATA) && ParseClsid(text, source) && (read || source != GUID_NULL)) {
      // Both types stay GUID_NULL when the key lacks them. AddSourceFilterFromList then sees a
      // pair of nulls and passes no media type to the source.
      CLSID major = GUID_NULL, sub = GUID_NULL;
      if (ReadShortText(HKEY_CLASSES_ROOT, key, L"Media Type", text)) ParseClsid(text, major);
      if (ReadShortText(HKEY_CLASSES_ROOT, key, L"Subtype", text)) ParseClsid(text, sub);
      CFGFilterRegistry* filter = MakeRegistryDescriptor(source, m_override);
      filter->AddMediaTypePair(major, sub);
      list.Insert(filter, 7);
    }
  }

  if (extension == L".avs" || extension == L".vpy") {
    // Script files bring the script source to the front only if an override entry gives it a merit
    // of at least MERIT64_ABOVE_DSHOW.
    for (const auto& filter : m_override)
      if (filter->GetMerit() >= MERIT64_ABOVE_DSHOW && filter->GetCLSID() == kScriptSource)
        list.Insert(filter.get(), 0, false, false);
  }

  if (open) {
    // Nothing between the open and this point returns early, so the handle is closed on each path.
    // A return added in between would have to close it as well.
    CloseHandle(file);
    // The system's file reader is the last resort. Its stream type leaves the parsing to whatever
    // filter connects behind it.
    CFGFilterRegistry* reader = MakeRegistryDescriptor(CLSID_AsyncReader, m_override);
    reader->AddMediaTypePair(MEDIATYPE_Stream, GUID_NULL);
    list.Insert(reader, 9);
  }
  return S_OK;
}

namespace {
// Null until a decider is installed; sources then load in the mode they already have. It is atomic
// because it can be replaced while a graph is being built.
std::atomic<MatrixModeDecider> g_matrixModeDecider{nullptr};
}  // namespace

void SetMatrixModeDecider(MatrixModeDecider decider) { g_matrixModeDecider.store(decider); }

// An empty user agent or referrer leaves the manager's own value in place. The archive member is
// copied even when empty, so that a name from an earlier request does not stick.
void CopyOpenRequestTexts(const OpenFileData& request, CFGManager& manager) {
  if (!request.userAgent.IsEmpty()) manager.m_userAgent = request.userAgent;
  if (!request.referrer.IsEmpty()) manager.m_referrer = request.referrer;
  manager.m_archiveMember = request.archiveMember;
}

// Creates the descriptor's filter, prepares it, adds it to the graph and makes it load the file.
// On success ppBF receives the reference and the filter stays in the graph; when loading fails,
// the filter is taken out again. The preparation comes before AddFilter, so an error there leaves
// nothing to remove.
HRESULT CFGManager::AddSourceFilterFromList(CFGFilter* descriptor, LPCWSTR fileName, LPCWSTR filterName,
                                            IBaseFilter** ppBF) {
  CStringW graphName = filterName ? filterName : L"";
  if (graphName.IsEmpty()) graphName = ClsidText(descriptor->GetCLSID());
  const bool logging = IsFilterGraphLogOn();
  if (logging) LogGraphMessage(L"AddSourceFilter: trying %s", static_cast<LPCWSTR>(graphName));
  if (!fileName || !ppBF) return E_POINTER;

  ATL::CComPtr<IBaseFilter> filter;
  ExtraInterfaces extra;
  HRESULT hr = descriptor->Create(&filter, extra);
  if (FAILED(hr)) return hr;
  if (!filter) return E_FAIL;
  ATL::CComQIPtr<IFileSourceFilter> source = filter.p;
  if (!source) return E_NOINTERFACE;

  // The archive source opens the member the open request named instead of
  // asking which one to play.
  if (descriptor->GetCLSID() == kRarSource && !m_archiveMember.IsEmpty()) {
    if (auto* rar = dynamic_cast<CRARFileSource*>(filter.p))
      rar->SetRequestedFile(std::wstring(static_cast<LPCWSTR>(m_archiveMember)));
  }

  // A matrix source takes its mode before it loads: it keeps the mode it had
  // at Load for the whole stream.
  if (ATL::CComQIPtr<IQuorMatrixModeControl> matrix = filter.p) {
    CStringW word;
    MatrixModeDecider decide = g_matrixModeDecider.load();
    // When the decider returns false, the source keeps its own mode. A word that SetMode refuses
    // fails this candidate rather than letting it play in another mode.
    if (decide && decide(m_companionPath, fileName, m_cueTrack, &word)) {
      hr = matrix->SetMode(word);
      if (FAILED(hr)) return hr;
    }
  }

  hr = Self()->AddFilter(filter, graphName);
  if (FAILED(hr)) return hr;

  if (descriptor->GetCLSID() == kLavSplitterSource) {
    // An address opened with the request's user agent or referrer goes to the
    // splitter's URL loading, which sends them.
    ATL::CComQIPtr<ILAVSplitterURLSource> url = filter.p;
    // Without a user agent or referrer, or when the filter lacks the URL interface, the ordinary
    // Load is enough.
    if (url && (!m_userAgent.IsEmpty() || !m_referrer.IsEmpty())) {
      hr = url->LoadURL(fileName, m_userAgent, m_referrer);
    } else {
      hr = source->Load(fileName, nullptr);
    }
    if (FAILED(hr)) {
      Self()->RemoveFilter(filter);
      return hr;
    }
  } else {
    // A descriptor that names exactly one type tells the source what it reads.
    CMediaType mt;
    const std::vector<GUID>& types = descriptor->GetTypes();
    // The types lie flat as major, subtype, major, subtype, so size 2 is one pair and size 4 is
    // two. MEDIATYPE_Stream with a null subtype still counts as one type; a pair of two nulls says
    // nothing and is not passed.
    const bool oneType = types.size() == 2 && !(types[0] == GUID_NULL && types[1] == GUID_NULL);
    if (oneType) {
      mt.majortype = types[0];
      mt.subtype = types[1];
    }
    hr = source->Load(fileName, oneType ? &mt : nullptr);
    // Load can take long enough for an abort to arrive meanwhile, so the flag is tested even after
    // a success, and the abort wins over the load's own result.
    if (FAILED(hr) || m_aborted) {
      Self()->RemoveFilter(filter);
      return m_aborted ? E_ABORT : hr;
    }
    bool playlist = false;
    ATL::CComPtr<IEnumPins> pins;
    if (SUCCEEDED(filter->EnumPins(&pins)) && pins) {
      for (ATL::CComPtr<IPin> pin; !playlist && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        ATL::CComPtr<IEnumMediaTypes> mts;
        if (SUCCEEDED(pin->EnumMediaTypes(&mts)) && mts) {
          for (AM_MEDIA_TYPE* type = nullptr; mts->Next(1, &type, nullptr) == S_OK && type; type = nullptr) {
            for (const GUID& subtype : kPlaylistSubtypes)
              if (type->subtype == subtype) playlist = true;
            // Each type from the enumerator belongs to the caller, so it is freed here whether or
            // not it matched.
            DeleteMediaType(type);
          }
        }
        break;  // the first output pin only
      }
    }
    if (playlist) {
      // The first source leaves the graph before the NetShow source opens the same file. The
      // descriptor can live on the stack because it is needed only during the nested call, which
      // fills ppBF itself.
      Self()->RemoveFilter(filter);
      CFGFilterRegistry netShow(kNetShowSource, MERIT64_DO_USE);
      return AddSourceFilterFromList(&netShow, fileName, filterName, ppBF);
    }
  }

  *ppBF = filter.Detach();
  AddExtraInterfaces(*ppBF, extra);
  if (logging) LogGraphMessage(L"AddSourceFilter: success");
  return S_OK;
}

namespace {
std::atomic<FileGraphRecipe> g_fileGraphRecipe{nullptr};
}  // namespace

void SetFileGraphRecipe(FileGraphRecipe recipe) { g_fileGraphRecipe.store(recipe); }
FileGraphRecipe InstalledFileGraphRecipe() { return g_fileGraphRecipe.load(); }

STDMETHODIMP CFGManager::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR /*lpcwstrPlayList*/) {
  CAutoLock lock(this);
  // An installed recipe takes over the whole build; none of the candidate search below runs.
  if (const FileGraphRecipe recipe = InstalledFileGraphRecipe()) {
    ATL::CComQIPtr<IGraphBuilder> graph = m_inner.p;
    return recipe(*this, graph, lpcwstrFile);
  }
  const bool logging = IsFilterGraphLogOn();
  if (logging) LogGraphMessage(m_preview ? L"Building filter graph (preview)" : L"Building filter graph");
  m_streamPath.clear();
  m_deadEnds.clear();
  CFGFilterList sources;
  HRESULT hr = CollectSourceFilters(lpcwstrFile, sources);
  if (FAILED(hr)) {
    if (logging) LogGraphMessage(L"Graph building failure: 0x%x", unsigned(hr));
    return hr;
  }

  // This value is returned only if the loop has no candidate to try; otherwise the last attempt's
  // result replaces it.
  HRESULT result = VFW_E_CANNOT_RENDER;
  HRESULT archiveError = S_OK;
  std::vector<std::unique_ptr<DeadEndRecord>> deadEnds;
  for (CFGFilter* candidate : sources.GetFilters()) {
    ATL::CComPtr<IBaseFilter> source;
    hr = AddSourceFilterFromList(candidate, lpcwstrFile, candidate->GetName(), &source);
    result = hr;
    if (FAILED(hr)) {
      // The archive source's own failure is what the user should see.
      if (candidate->GetCLSID() == kRarSource && HRESULT_FACILITY(hr) == FACILITY_ITF) archiveError = hr;
      continue;
    }
    // Each candidate starts with an empty path and no dead ends, so that traces of a failed
    // attempt do not mix with the next one.
    m_streamPath.clear();
    m_deadEnds.clear();
    if (m_addNullVideoRenderer) {
      // A second file in one graph (an audio dub): its video, if any, goes
      // nowhere rather than into a second window.
      auto* nullVideo = new CFGFilterInternal<CNullVideoRenderer>(L"Null (anything)", MERIT64_ABOVE_DSHOW + 3);
      nullVideo->AddMediaTypePair(MEDIATYPE_Video, GUID_NULL);
      m_transform.emplace_back(nullVideo);
    }
    hr = ConnectFilterToPin(source, nullptr);
    result = hr;
    // Partial successes pass as well, so the first source that gets anything rendered ends the
    // search.
    if (SUCCEEDED(hr)) {
      // Makes the next RenderFile on this manager treat its file as the second one in the graph.
      m_addNullVideoRenderer = true;
      if (logging) LogGraphMessage(L"Graph completed successfully");
      return hr;
    }
    // The filters behind the source go first, while its connections still lead to them; then the
    // source itself. The next candidate thus starts on a graph without leftovers.
    RemoveDownstream(source);
    RemoveFilter(source);
    // Kept outside the loop because the member is cleared for each candidate; after total failure
    // the records of all attempts are put back together.
    for (auto& record : m_deadEnds) deadEnds.push_back(std::move(record));
    m_deadEnds.clear();
    // A user's abort ends the search; any other failure moves on to the next candidate.
    if (hr == E_ABORT) break;
  }
  m_deadEnds = std::move(deadEnds);
  if (logging) {
    if (FAILED(result))
      LogGraphMessage(L"Graph building failure: 0x%x", unsigned(result));
    else
      LogGraphMessage(L"Graph completed successfully");
  }
  return FAILED(archiveError) ? archiveError : result;
}

// Adds the first candidate that loads and connects nothing. The separate errors are dropped in
// favour of one common code, and an installed recipe rules this call out altogether.
STDMETHODIMP CFGManager::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
  if (InstalledFileGraphRecipe()) return E_NOTIMPL;
  CAutoLock lock(this);
  CFGFilterList sources;
  HRESULT hr = CollectSourceFilters(lpcwstrFileName, sources);
  if (FAILED(hr)) return hr;
  for (CFGFilter* candidate : sources.GetFilters())
    if (SUCCEEDED(AddSourceFilterFromList(candidate, lpcwstrFileName, lpcwstrFilterName, ppFilter))) return S_OK;
  return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
}
