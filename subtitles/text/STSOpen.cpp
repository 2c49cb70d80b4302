/*
 * Opens subtitles from a path, a URL, a memory block or a string, with all routes ending in
 * OpenTextFile. Memory and strings pass through a temporary file first, so there is one parsing
 * path. OpenTextFile tries the readers of a table in an order chosen by file extension, rewinding
 * the file and emptying the document between tries. It stops at the first reader that accepts the
 * file, or at one that fails after adding entries. Styles and resolutions are settled last, since
 * they depend on what the reader found.
 */
#include <atomic>
#include <cstdio>
#include <vector>

#include "common/LanguageCodes.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxwin.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/RealText.h"
#include "subtitles/text/STS.h"
#include "subtitles/text/SubtitleSearch.h"
#include "subtitles/text/TextFile.h"
#include "subtitles/text/Usf.h"
#include "subtitles/text/WebVtt.h"

namespace {

// The values are indexes into SubtitleReaders, so the two lists must keep the same order.
enum ReaderIndex {
  kSubRip,
  kPowerDivX,
  kSubViewer,
  kMicroDvd,
  kVPlayer,
  kSsa,
  kWebVtt,
  kXombie,
  kMpl2,
  kRealText,
  kSami,
  kUsf
};

void DefaultReporter(const CString& message) { AfxMessageBox(message, MB_ICONERROR); }

// Set by one thread while others may be opening subtitles.
std::atomic<SubtitleSyntaxErrorReporter> g_reporter{DefaultReporter};

// A temporary file named by the system with the prefix "zw".
bool MakeTempFile(CString& path) {
  WCHAR folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH, folder);
  // A result above MAX_PATH is the size the call would have needed; the buffer then holds no
  // usable path.
  if (n == 0 || n > MAX_PATH) return false;
  WCHAR name[MAX_PATH + 1];
  // With 0 as its third argument the call picks a unique name and creates the file, which reserves
  // the name. Such names end in ".tmp", so OrderReadersByExtension applies its "tmp" rule to them.
  if (GetTempFileNameW(folder, L"zw", 0, name) == 0) return false;
  path = name;
  return true;
}

// Writes a temporary file with `write`, opens it into the document and
// deletes it; the document keeps no path to it.
template <typename Write>
bool OpenThroughTempFile(CSimpleTextSubtitle& sts, const CString& trackName, Write write) {
  CString temp;
  if (!MakeTempFile(temp)) return false;
  bool written = false;
  try {
    written = write(temp);
  } catch (CException* e) {
    // `written` stays false here, so a half-written file is deleted without being parsed.
    e->Delete();
  }
  const bool ok = written && sts.Open(temp, trackName);
  DeleteFileW(temp);
  sts.path.Empty();
  return ok;
}

// Finds the line where a reader gave up by rereading from textStart until the position reaches
// `stop`. If the reader stopped after its third line, two passes of the loop leave number at 3 and
// that line's text in the message. A read error just ends the count early, and the message still
// goes out.
void ReportSyntaxError(CTextFile& file, ULONGLONG textStart, ULONGLONG stop) {
  CString line;
  size_t number = 1;
  try {
    file.Seek(static_cast<LONGLONG>(textStart), CFile::begin);
    if (file.ReadString(line)) {
      CString next;
      while (file.GetPosition() < stop && file.ReadString(next)) {
        line = next;
        ++number;
      }
    }
  } catch (CException* e) {
    e->Delete();
  }
  CString message;
  message.Format(L"Unable to parse the subtitle file. Syntax error at line %zu:\n\"%s\"", number, line.GetString());
  g_reporter.load()(message);
}

}  // namespace

// The second field becomes the document's timingMode; 1 makes EntryTimesMs treat entry times as
// frame numbers. The third becomes subtitleType, so several plain formats count as TYPE_SRT from
// then on.
const SubtitleReaderRecord SubtitleReaders[12] = {
    {ReadSubRip, 0, TYPE_SRT},   {ReadPowerDivX, 0, TYPE_SRT}, {ReadSubViewer, 0, TYPE_SRT},
    {ReadMicroDvd, 1, TYPE_SUB}, {ReadVPlayer, 0, TYPE_SRT},   {ReadSubStationAlpha, 0, TYPE_SSA},
    {ReadWebVtt, 0, TYPE_VTT},   {ReadXombieSub, 0, TYPE_XSS}, {ReadMpl2, 0, TYPE_SRT},
    {ReadRealText, 0, TYPE_RT},  {ReadSami, 0, TYPE_SMI},      {ReadUsf, 0, TYPE_USF},
};

void SetSubtitleSyntaxErrorReporter(SubtitleSyntaxErrorReporter reporter) {
  // Null brings back the default, so ReportSyntaxError can call the stored pointer without testing
  // it.
  g_reporter.store(reporter ? reporter : DefaultReporter);
}

// Returns the readers to try, first to last. An extension without a rule gets all twelve in table
// order. Otherwise `front` goes first, followed by all the others or just those in `append`: "vtt"
// gives 6, 0 and "sub" gives 2, 0, 1, 3 and so on.
std::vector<int> OrderReadersByExtension(const CString& path) {
  int nameStart = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/')) + 1;
  const int dot = path.ReverseFind(L'.');
  // A dot in a folder name is no extension: in "C:\a.b\file" the dot is at 4 and the name starts
  // at 7, so ext is empty.
  CString ext = dot >= nameStart ? path.Mid(dot) : CString();
  ext.TrimLeft(L'.');
  struct Rule {
    const wchar_t* ext;
    std::vector<int> front;
    bool appendOthers;
    std::vector<int> append;
  };
  static const Rule kRules[] = {
      {L"vtt", {kWebVtt}, false, {kSubRip}}, {L"srt", {kSubRip}, true, {}},
      {L"ssa", {kSsa}, false, {kSubRip}},    {L"ass", {kSsa}, false, {kSubRip}},
      {L"xss", {kXombie}, false, {}},        {L"sub", {kSubViewer}, true, {}},
      {L"txt", {kMicroDvd}, true, {}},       {L"rt", {kRealText}, false, {}},
      {L"smi", {kSami}, false, {}},          {L"usf", {kUsf}, false, {}},
      {L"style", {}, false, {kSsa}},         {L"tmp", {kSubRip, kSsa, kWebVtt}, true, {}},
  };
  std::vector<int> order;
  const Rule* rule = nullptr;
  for (const Rule& r : kRules) {
    if (ext == r.ext) rule = &r;
    if (rule) break;
  }
  for (int i = 0; i < 12; ++i) {
    if (!rule) {
      order.push_back(i);
    } else if (std::find(rule->front.begin(), rule->front.end(), i) != rule->front.end()) {
      // Inserting at the head puts higher indexes first, whatever the order within `front`: "tmp"
      // yields 6, 5, 0, then 1, 2, 3, 4, 7 and up.
      order.insert(order.begin(), i);
    } else if (rule->appendOthers || std::find(rule->append.begin(), rule->append.end(), i) != rule->append.end()) {
      order.push_back(i);
    }
  }
  return order;
}

// Parses from the file's current position, not necessarily its beginning. On failure the document
// has no path.
bool CSimpleTextSubtitle::OpenTextFile(CTextFile* file, const CString& trackName) {
  Empty();
  if (languageName.IsEmpty() && lcid != 0) languageName = LanguageNameFromLcid(lcid);
  const ULONGLONG textStart = file->GetPosition();
  const SubtitleReaderRecord* used = nullptr;
  for (int index : OrderReadersByExtension(file->GetFilePath())) {
    const SubtitleReaderRecord& record = SubtitleReaders[index];
    if (!record.read) continue;
    bool ok = false;
    try {
      ok = record.read(file, *this, 1);
    } catch (CException* e) {
      e->Delete();
    }
    // A file the disk would not read to its end is not the file.
    if (ok && file->HasReadError()) ok = false;
    if (ok) {
      used = &record;
      break;
    }
    // A reader that added entries before failing has recognised the format, so the error is
    // reported and no other reader is tried.
    if (GetCount() > 0) {
      ReportSyntaxError(*file, textStart, file->GetPosition());
      Empty();
      break;
    }
    // The next reader must see the same text and an empty document, or leftovers would mix with
    // its entries.
    file->Seek(static_cast<LONGLONG>(textStart), CFile::begin);
    Empty();
  }
  if (!used) {
    path.Empty();
    return false;
  }
  path = file->GetFilePath();
  subtitleType = used->type;
  timingMode = used->timingMode;
  name = trackName;
  encoding = file->GetEncoding();
  CreateDefaultStyle(1);
  if ((subtitleType == TYPE_SSA || subtitleType == TYPE_ASS) && rendererSettings.renderSSAUsingLibass) {
    libass.LoadFile(TYPE_SSA);
  } else if (subtitleType == TYPE_SRT && rendererSettings.renderSRTUsingLibass) {
    libass.LoadFile(TYPE_SRT);
  }
  if (!libass.active) {
    LoadStyleFile(path);
    ResetMissingStylesToDefault();
    // A layout size wins, then a storage size already set, then playRes, then 384x288. With none
    // given, both storageRes and playRes end as 384x288.
    if (layoutRes.cx > 0 && layoutRes.cy > 0) {
      storageRes = layoutRes;
    } else if (storageRes.cx < 1 || storageRes.cy < 1) {
      storageRes = playRes.cx > 0 && playRes.cy > 0 ? playRes : CSize(384, 288);
    }
    if (playRes.cx < 1 || playRes.cy < 1) playRes = storageRes;
  }
  return true;
}

// Adds the styles of a companion file such as "film.srt.style" to the document already loaded.
// Having no such file is normal, and a failure here doesn't fail the open.
void CSimpleTextSubtitle::LoadStyleFile(const CString& subtitlePath) {
  CWebTextFile styleFile(CTextFile::UTF8);
  if (!styleFile.Open(subtitlePath + L".style")) return;
  try {
    ReadSubStationAlpha(&styleFile, *this, 1);
  } catch (CException* e) {
    e->Delete();
  }
}

bool CSimpleTextSubtitle::Open(const CString& pathOrUrl, const CString& trackName, const CString& mediaFileName) {
  // A reload of our own downloaded copy keeps it rather than deleting it first.
  CString ownCopy;
  if (!m_downloadedCopy.IsEmpty() && pathOrUrl == m_downloadedCopy) std::swap(ownCopy, m_downloadedCopy);
  Empty();
  CWebTextFile file(CTextFile::UTF8);
  DWORD error = 0;
  if (!file.OpenPathOrUrl(pathOrUrl, error)) {
    // The swap above took this name out of m_downloadedCopy, so the file has to be deleted here or
    // it would be left behind.
    if (!ownCopy.IsEmpty()) DeleteFileW(ownCopy);
    return false;
  }
  CString name = trackName;
  if (name.IsEmpty()) name = GuessSubtitleTrackName(pathOrUrl, mediaFileName, lcid, languageName, hearingImpaired);
  const bool ok = OpenTextFile(&file, name);
  // A downloaded copy lives as long as the document's text: the renderer
  // reloads from `path`, which names it.
  const CString copy = file.TempPath().IsEmpty() ? ownCopy : file.TempPath();
  if (!copy.IsEmpty()) {
    if (ok) {
      m_downloadedCopy = copy;
    } else {
      // Closes the file first, because an open handle can keep Windows from deleting it.
      file.Abort();
      DeleteFileW(copy);
    }
  }
  return ok;
}

// Empties the document, then sets its provider and language and builds a track name such as
// "en.srt". An lcid of 0 means the code was not matched, and the name is then looked up from the
// code itself.
void CSimpleTextSubtitle::NameFromLanguageCode(const CString& from, const CString& languageCodeText,
                                               const CString& extension, CString& trackName) {
  Empty();
  provider = from;
  trackName.Format(L"%s.%s", languageCodeText.GetString(), extension.GetString());
  CStringA code;
  for (int i = 0; i < languageCodeText.GetLength(); ++i) code.AppendChar(static_cast<char>(languageCodeText[i]));
  lcid = LcidFromIso6391(code);
  if (lcid != 0) languageName = LanguageNameFromLcid(lcid);
  if (languageName.IsEmpty()) languageName = LanguageNameFromCode(code);
}

bool CSimpleTextSubtitle::OpenData(const BYTE* data, int length, int /*charset*/, const CString& from,
                                   const CString& languageCodeText, const CString& extension) {
  CString trackName;
  NameFromLanguageCode(from, languageCodeText, extension, trackName);
  return OpenFromMemory(data, length, trackName);
}

bool CSimpleTextSubtitle::OpenText(const CString& text, const CString& from, const CString& languageCodeText,
                                   const CString& extension) {
  CString trackName;
  NameFromLanguageCode(from, languageCodeText, extension, trackName);
  return OpenThroughTempFile(*this, trackName, [&](const CString& temp) {
    CTextFile out;
    // Text is saved as UTF-8, whereas OpenFromMemory writes its bytes unchanged and leaves their
    // encoding to be worked out on opening.
    if (!out.Save(temp, CTextFile::UTF8)) return false;
    out.WriteString(text);
    out.Close();
    return true;
  });
}

bool CSimpleTextSubtitle::OpenFromMemory(const BYTE* data, int length, const CString& trackName) {
  return OpenThroughTempFile(*this, trackName, [&](const CString& temp) {
    CFile out;
    if (!out.Open(temp, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return false;
    // A length of zero or less leaves an empty file, which still goes through the readers.
    if (length > 0) out.Write(data, static_cast<UINT>(length));
    out.Close();
    return true;
  });
}
