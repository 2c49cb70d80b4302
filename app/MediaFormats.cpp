/*
 * Keeps a table of media categories with their extensions and answers from it which category an
 * extension belongs to and what filter text an open dialog gets. BuildTable copies the built-in
 * rows into the CMediaFormats array and then lets each category replace its extensions with those
 * stored in the profile; saving goes the other way. Lookups and filters read the current
 * extensions, while the defaults stay as constructed. The table has to be loaded before a lookup
 * or a filter can find a category. GetEngineForPath needs no table and judges by the path's ending
 * alone.
 */
#include "app/MediaFormats.h"

#include <algorithm>
#include <cwchar>

#include "app/AppProfile.h"
#include "app/Edition.h"
#include "platform/registry/winreg.h"
#include "platform/text/SmallText.h"

namespace {

constexpr wchar_t kSection[] = L"FileFormats2";

// The label doubles as the value name in the profile section, so it must be unique, and changing
// one cuts the user's stored extensions off from their category. A false `associable` hides a row
// from FindCategoryByExt but not from the open filters: rar still appears in the media filter.
struct BuiltIn {
  const wchar_t* label;
  const wchar_t* description;
  const wchar_t* extensions;
  bool audioOnly;
  bool associable;
};

// Shared by the table row and the edition check in BuildTable, so the two can't drift apart.
constexpr wchar_t kTrackerLabel[] = L"quormod";

// In the order searches visit them: the first category that lists an
// extension answers for it.
constexpr BuiltIn kBuiltIn[] = {
    {L"avi", L"AVI", L"avi", false, true},
    {L"mpeg", L"MPEG", L"mpg mpeg mpe m1v m2v mpv2 mp2v pva evo m2p", false, true},
    {L"mpegts", L"MPEG-TS", L"ts tp trp m2t m2ts mts rec ssif", false, true},
    {L"dvdvideo", L"DVD-Video", L"vob ifo", false, true},
    {L"mkv", L"Matroska", L"mkv mk3d", false, true},
    {L"webm", L"WebM", L"webm", false, true},
    {L"mp4", L"MP4", L"mp4 m4v mp4v mpv4 hdmov", false, true},
    {L"mov", L"QuickTime Movie", L"mov", false, true},
    {L"3gp", L"3GP", L"3gp 3gpp 3g2 3gp2", false, true},
    {L"flv", L"Flash Video", L"flv f4v", false, true},
    {L"ogm", L"Ogg Media", L"ogm ogv", false, true},
    {L"rm", L"Real Media", L"rm rmvb ram", false, true},
    {L"wmv", L"Windows Media Video", L"wmv wmp wm asf", false, true},
    {L"bink", L"Smacker/Bink Video", L"smk bik", false, true},
    {L"flic", L"FLIC Animation", L"fli flc flic", false, true},
    {L"dsm", L"DirectShow Media", L"dsm dsv dsa dss", false, true},
    {L"ivf", L"Indeo Video Format", L"ivf", false, true},
    {L"other", L"Other", L"divx amv mxf dv dav", false, true},
    {L"bdpls", L"Blu-ray playlist", L"mpls bdmv", false, true},
    {L"3ga", L"3GA", L"3ga", true, true},
    {L"ac3", L"AC-3", L"ac3", true, true},
    {L"dts", L"DTS/DTS-HD", L"dts dtshd dtsma", true, true},
    {L"aiff", L"AIFF", L"aif aifc aiff", true, true},
    {L"alac", L"Apple Lossless", L"alac", true, true},
    {L"amr", L"AMR", L"amr", true, true},
    {L"ape", L"Monkey's Audio", L"ape apl", true, true},
    {L"au", L"AU/SND", L"au snd", true, true},
    {L"audiocd", L"Audio CD track", L"cda", true, true},
    {L"flac", L"FLAC", L"flac", true, true},
    {L"m4a", L"MPEG-4 Audio", L"m4a m4b m4r aac", true, true},
    {kTrackerLabel, L"Tracker audio (Quor-MOD)", L"mod xm it s3m mtm umx mo3", true, true},
    {L"midi", L"MIDI", L"mid midi rmi", true, true},
    {L"mka", L"Matroska audio", L"mka", true, true},
    {L"mp3", L"MP3", L"mp3", true, true},
    {L"mpa", L"MPEG audio", L"mpa mp2 m1a m2a", true, true},
    {L"mpc", L"Musepack", L"mpc", true, true},
    {L"ofr", L"OptimFROG", L"ofr ofs", true, true},
    {L"ogg", L"Ogg Vorbis", L"ogg oga", true, true},
    {L"opus", L"Opus Audio Codec", L"opus", true, true},
    {L"ra", L"Real Audio", L"ra", true, true},
    {L"tak", L"TAK", L"tak", true, true},
    {L"tta", L"True Audio", L"tta", true, true},
    {L"wav", L"WAV", L"wav", true, true},
    {L"wma", L"Windows Media Audio", L"wma", true, true},
    {L"wavpack", L"WavPack", L"wv", true, true},
    {L"weba", L"WebA", L"weba", true, true},
    {L"other_audio", L"Other Audio", L"aob mlp thd mpl spx caf dsf eac3", true, true},
    {L"pls", L"Playlist", L"asx m3u m3u8 pls wvx wax wmx qmvpl", false, true},
    {L"cue", L"Cue sheet", L"cue", false, true},
    {L"swf", L"Shockwave Flash", L"swf", false, true},
    {L"rar", L"RAR Archive", L"rar", false, false},
    {L"avs", L"AviSynth Script", L"avs", false, false},
};

// Pieces between blanks, trimmed, empty ones dropped; never an empty list (a
// blank text gives one empty piece).
std::vector<CString> SplitExtensions(const CString& text) {
  std::vector<CString> out;
  int start = 0;
  for (;;) {
    const int blank = text.Find(L' ', start);
    CString piece = blank < 0 ? text.Mid(start) : text.Mid(start, blank - start);
    piece.Trim();
    if (!piece.IsEmpty()) out.push_back(piece);
    if (blank < 0) break;
    start = blank + 1;
  }
  if (out.empty()) out.emplace_back();
  return out;
}

CString TrimLeadingDots(const CString& text) {
  CString out = text;
  out.TrimLeft(L'.');
  return out;
}

std::vector<CString> ExtensionsOf(const CString& text) {
  std::vector<CString> list = SplitExtensions(text);
  for (CString& ext : list) ext = TrimLeadingDots(ext);
  return list;
}

// Turns mp4 and m4v into ".mp4 .m4v". The single empty piece of an emptied category comes out as a
// lone dot, which SetDottedExtensions removes again.
CString Dotted(const std::vector<CString>& list) {
  CString out;
  for (const CString& ext : list) out += L"." + ext + L" ";
  out.TrimRight(L' ');
  return out;
}

// A-Z only, as the comparison of extensions expects.
using qmv::text::LowerAscii;

// Appends to both outputs. `masks` must come in empty, because the combined pattern is collected
// in its first element. Mask n belongs to pair n of the filter text: first the combined pattern,
// then the chosen categories in table order, then "*.*".
void BuildFilter(const CMediaFormats& formats, bool audioOnly, const wchar_t* heading, const wchar_t* sample,
                 CString& filter, std::vector<CString>& masks) {
  CString line;
  if (IsExplorerHidingExtensions()) {
    line.Format(L"%s|", heading);
  } else {
    line.Format(L"%s (%s)|", heading, sample);
  }
  filter += line;
  masks.emplace_back();
  for (INT_PTR i = 0; i < formats.GetCount(); ++i) {
    const CMediaFormatCategory& category = formats.GetAt(i);
    if (audioOnly && !category.audioOnly) continue;
    const CString pattern = category.GetFilterPattern() + L";";
    masks.front() += pattern;
    filter += pattern;
  }
  masks.front().TrimRight(L';');
  // Cuts the separator after the last pattern. The heading ends in '|', so the trim can't reach
  // into the sample text.
  filter.TrimRight(L';');
  filter += L"|";
  for (INT_PTR i = 0; i < formats.GetCount(); ++i) {
    const CMediaFormatCategory& category = formats.GetAt(i);
    if (audioOnly && !category.audioOnly) continue;
    filter += category.description + L"|" + category.GetFilterPattern() + L"|";
    masks.push_back(category.GetFilterPattern());
  }
  filter += L"All files (*.*)|*.*|";
  masks.emplace_back(L"*.*");
  // The last pair already ends in '|'; this second one makes the "||" that closes the list.
  filter += L"|";
}

}  // namespace

// `defaultExtensions` is copied from the member just built, not from the parameter. That relies on
// the class declaring `extensions` first, since members are initialized in declaration order.
CMediaFormatCategory::CMediaFormatCategory(const CString& label_, const CString& description_,
                                           const CString& extensions_, bool audioOnly_, bool associable_)
    : label(label_),
      description(description_),
      extensions(ExtensionsOf(extensions_)),
      defaultExtensions(extensions),
      audioOnly(audioOnly_),
      associable(associable_) {}

// On load the current extensions serve as the fallback, so a category without a stored value keeps
// its built-in list. The stored text is the list joined with blanks, such as "mp4 m4v mp4v".
void CMediaFormatCategory::SyncWithProfile(bool save) {
  const CString joined = JoinList(extensions, L' ');
  if (save) {
    AppWriteProfileString(kSection, label, joined);
  } else {
    SetDottedExtensions(AppGetProfileString(kSection, label, joined));
  }
}

void CMediaFormatCategory::SetDottedExtensions(const CString& text) {
  CString plain = text;
  // Removes inner dots as well as leading ones: ".tar.gz" becomes "targz".
  plain.Remove(L'.');
  extensions = SplitExtensions(plain);
}

CString CMediaFormatCategory::GetDottedExtensions() const { return Dotted(extensions); }

CString CMediaFormatCategory::GetDottedDefaultExtensions() const { return Dotted(defaultExtensions); }

CString CMediaFormatCategory::GetFilterPattern() const {
  CString out;
  for (const CString& ext : extensions) out += L"*." + ext + L";";
  out.TrimRight(L';');
  return out;
}

void CMediaFormats::BuildTable(bool save) {
  if (save) {
    // Labels that are gone lose their values with the section.
    AppWriteProfileString(kSection, nullptr, nullptr);
  } else {
    // Loading a second time would otherwise append the built-in rows again.
    RemoveAll();
    for (const BuiltIn& entry : kBuiltIn) {
      // QMV-ZUreda plays no tracker modules: their files belong to no category.
      if (IsSecondEdition() && std::wcscmp(entry.label, kTrackerLabel) == 0) continue;
      CMediaFormatCategory category(entry.label, entry.description, entry.extensions, entry.audioOnly,
                                    entry.associable);
      Add(category);
    }
  }
  // Must come after both branches: a load needs the built-in lists in place as fallbacks, and a
  // save has just cleared the section that each category now writes into.
  for (INT_PTR i = 0; i < GetCount(); ++i) GetAt(i).SyncWithProfile(save);
}

// "..MP4" is reduced to "mp4" before the search. The result points into the array, so it must not
// be kept across a BuildTable load or an Add.
CMediaFormatCategory* CMediaFormats::FindCategoryByExt(CString ext, bool audioOnly) {
  ext = LowerAscii(TrimLeadingDots(ext));
  // An emptied category holds one empty extension, which an empty search text would match.
  if (ext.IsEmpty() || IsEmpty()) return nullptr;
  for (INT_PTR i = 0; i < GetCount(); ++i) {
    CMediaFormatCategory& category = GetAt(i);
    if (!category.associable || (audioOnly && !category.audioOnly)) continue;
    // Stored extensions are compared as they are: one kept with capitals
    // never matches.
    for (const CString& candidate : category.extensions)
      if (candidate == ext) return &category;
  }
  return nullptr;
}

int CMediaFormats::GetEngineForPath(CString path) {
  path.Trim();
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  const int dot = path.ReverseFind(L'.');
  // A dot counts only after the last separator. In "C:\a.swf\clip" the dot is at 4 and the slash
  // at 8, so there is no extension; a path with neither gives -1 for both and none as well.
  const CString ext = dot > slash ? LowerAscii(path.Mid(dot)) : CString();
  return ext == L".swf" ? 3 : 0;
}

void CMediaFormats::BuildOpenFilter(CString& filter, std::vector<CString>& masks) const {
  BuildFilter(*this, false, L"Media files (all types)", L"*.avi;*.mp4;*.mkv;...", filter, masks);
}

void CMediaFormats::BuildAudioOpenFilter(CString& filter, std::vector<CString>& masks) const {
  BuildFilter(*this, true, L"Audio files (all types)", L"*.mp3;*.aac;*.wav;...", filter, masks);
}

// A key that can't be opened or a value that can't be read counts as "not hidden", in which case
// BuildFilter adds the sample patterns to its heading.
bool IsExplorerHidingExtensions() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LONG result = RegQueryValueExW(key, L"HideFileExt", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // `size` went in as the buffer's capacity and came back as the length of the data, so the value
  // counts only if it is a complete DWORD.
  return result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(DWORD) && value != 0;
}

// With a blank as separator this reverses SplitExtensions. An empty list and a list of one empty
// text both give an empty text.
CString JoinList(const std::vector<CString>& list, wchar_t separator) {
  CString out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += separator;
    out += list[i];
  }
  return out;
}
