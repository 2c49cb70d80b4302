#include "app/GlobalTables.h"

#include <atomic>
#include <cmath>
#include <string>

#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"

namespace {

// The patterns' texts, exactly as the name splitters expect them.
const char* const kReleaseNameFull =
    R"RX(([^\\]*?)(?:[-\[('*:;.,_ /!@#$%?)\]]+(AU|CA|FR|JP|UK|US))??[-\[('*:;.,_ /!@#$%?)\]]+(?:(?:(?:(?:DD)?5[-._ ]1|[AS]E|[WF]S|\d{3}MB|5CH|AUDIO[-._ ]?FIXED|CHRONO|COLORIZED|DC|DUAL[-._ ]?AUDIO|DUBBED|DUPE|DVD[-._ ]?[59]|EXTENDED|FESTIVAL|FINAL|INTERNAL|LIMITED|NFO|PROPER|RATED|READ|REAL|REMASTERED|REMUX|REPACK|RERIP|R[1-6]|RETAIL|RETORRENT|S?TV|SUBBED|THEATRICAL|UNCUT|UNRATED|MPEG4)[-\[('*:;.,_ /!@#$%?)\]]+)+)?(?:(?:(\d{4})[-\[('*:;.,_ /!@#$%?)\]]+(?:(S\d{1,2}(?:E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?)?|E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?|\d{1,2}[x#]\d{1,2}|\d{3}|Part[-\[('*:;.,_ /!@#$%?)\]]*\d{1,2}|(?:Season|Series[-\[('*:;.,_ /!@#$%?)\]]?\d{1,2}[-\[('*:;.,_ /!@#$%?)\]])?\d{1,2}of\d{1,2})[-\[('*:;.,_ /!@#$%?)\]]+)?|(S\d{1,2}(?:E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?)?|E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?|\d{1,2}[x#]\d{1,2}|\d{3}|Part[-\[('*:;.,_ /!@#$%?)\]]*\d{1,2}|(?:Season|Series[-\[('*:;.,_ /!@#$%?)\]]?\d{1,2}[-\[('*:;.,_ /!@#$%?)\]])?\d{1,2}of\d{1,2})[-\[('*:;.,_ /!@#$%?)\]]+)(?:(?:(?:(?:DD)?5[-._ ]1|[AS]E|[WF]S|\d{3}MB|5CH|AUDIO[-._ ]?FIXED|CHRONO|COLORIZED|DC|DUAL[-._ ]?AUDIO|DUBBED|DUPE|DVD[-._ ]?[59]|EXTENDED|FESTIVAL|FINAL|INTERNAL|LIMITED|NFO|PROPER|RATED|READ|REAL|REMASTERED|REMUX|REPACK|RERIP|R[1-6]|RETAIL|RETORRENT|S?TV|SUBBED|THEATRICAL|UNCUT|UNRATED|MPEG4)[-\[('*:;.,_ /!@#$%?)\]]+)+)?(?:([^\\]+?)??[-\[('*:;.,_ /!@#$%?)\]]+)??)?(?:((?:360|480|576|720|1080|2160)[pi]?)[-\[('*:;.,_ /!@#$%?)\]]+|(HD-?Rip|HD-?DVD(?:-?Rip)?|HD-?TV|PD-?TV|DVTV|DVB(?:-?Rip)?|TV-?Rip|B[DR]Rip|Blu-?Ray|DVD-?(?:Rip|ivX)?|VIDEO-TS|DVD-?SCR|SCREENER|WEB-?DL|WEB-?Rip|VHS|CAM|TS|R5(?:[-._ ]?LiNE)?)[-\[('*:;.,_ /!@#$%?)\]]+|(AC3|DTS(?:[-._ ]?ES)?|He-AAC|AAC-He|AAC)[-\[('*:;.,_ /!@#$%?)\]]+|(XviD|DivX|DVDivX|[hx][-._ ]?26[45]|HEVC|AV1|Rv10|Mpeg2)[-\[('*:;.,_ /!@#$%?)\]]+|(?:(?:DD)?5[-._ ]1|[AS]E|[WF]S|\d{3}MB|5CH|AUDIO[-._ ]?FIXED|CHRONO|COLORIZED|DC|DUAL[-._ ]?AUDIO|DUBBED|DUPE|DVD[-._ ]?[59]|EXTENDED|FESTIVAL|FINAL|INTERNAL|LIMITED|NFO|PROPER|RATED|READ|REAL|REMASTERED|REMUX|REPACK|RERIP|R[1-6]|RETAIL|RETORRENT|S?TV|SUBBED|THEATRICAL|UNCUT|UNRATED|MPEG4)[-\[('*:;.,_ /!@#$%?)\]]+)+([^-\[('*:;.,_ /!@#$%?)\]\\]+)[\[(-._ )\]\\]+)RX";
const char* const kReleaseNameTitle =
    R"RX(([^\\]*?)(?:[-\[('*:;.,_ /!@#$%?)\]]+(AU|CA|FR|JP|UK|US))??[-\[('*:;.,_ /!@#$%?)\]]+(?:(\d{4})[-\[('*:;.,_ /!@#$%?)\]]+(?:(S\d{1,2}(?:E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?)?|E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?|\d{1,2}[x#]\d{1,2}|\d{3}|Part[-\[('*:;.,_ /!@#$%?)\]]*\d{1,2}|(?:Season|Series[-\[('*:;.,_ /!@#$%?)\]]?\d{1,2}[-\[('*:;.,_ /!@#$%?)\]])?\d{1,2}of\d{1,2})[-\[('*:;.,_ /!@#$%?)\]]+)?|(S\d{1,2}(?:E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?)?|E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?|\d{1,2}[x#]\d{1,2}|\d{3}|Part[-\[('*:;.,_ /!@#$%?)\]]*\d{1,2}|(?:Season|Series[-\[('*:;.,_ /!@#$%?)\]]?\d{1,2}[-\[('*:;.,_ /!@#$%?)\]])?\d{1,2}of\d{1,2})[-\[('*:;.,_ /!@#$%?)\]]+))RX";
const char* const kReleaseNameEpisode =
    R"RX(S(\d{1,2})(?:E(\d{1,2})(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?)?|E(\d{1,2})(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?|(\d{1,2})[x#](\d{1,2})|(\d)(\d{2})|Part[-\[('*:;.,_ /!@#$%?)\]]*()(\d{1,2})|(?:Season|Series[-\[('*:;.,_ /!@#$%?)\]]?(\d{1,2})[-\[('*:;.,_ /!@#$%?)\]])?(\d{1,2})of\d{1,2})RX";
const char* const kReleaseNameDisc = R"RX((?:CD|DIS[CK])[-._ ]?(\d)[-\[('*:;.,_ /!@#$%?)\]]+)RX";
const char* const kReleaseNameHearingImpaired =
    R"RX([-\[('*:;.,_ /!@#$%?)\]](HI)[-\[('*:;.,_ /!@#$%?)\]].*(srt|idx|sub|ssa)$)RX";
const char* const kReleaseNameSeparators = R"RX([-\[('*:;.,_ /!@#$%?)\]]+)RX";
const char* const kReleaseNameLookAhead =
    R"RX(([^\\]*?)(?:[-\[('*:;.,_ /!@#$%?)\]]+(AU|CA|FR|JP|UK|US))??[-\[('*:;.,_ /!@#$%?)\]]+(?:(?:(?=(\d{4}))\2[-\[('*:;.,_ /!@#$%?)\]]+(?:(?=(S\d{1,2}(?:E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?)?|E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?|\d{1,2}[x#]\d{1,2}|\d{3}|Part[-\[('*:;.,_ /!@#$%?)\]]*\d{1,2}|(?:Season|Series[-\[('*:;.,_ /!@#$%?)\]]?\d{1,2}[-\[('*:;.,_ /!@#$%?)\]])?\d{1,2}of\d{1,2}))\3[-\[('*:;.,_ /!@#$%?)\]]+)?|(?=(S\d{1,2}(?:E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?)?|E\d{1,2}(?:[-\[('*:;.,_ /!@#$%?)\]]?E\d{1,2})?|\d{1,2}[x#]\d{1,2}|\d{3}|Part[-\[('*:;.,_ /!@#$%?)\]]*\d{1,2}|(?:Season|Series[-\[('*:;.,_ /!@#$%?)\]]?\d{1,2}[-\[('*:;.,_ /!@#$%?)\]])?\d{1,2}of\d{1,2}))\4[-\[('*:;.,_ /!@#$%?)\]]+)(?:([^\\]+?)??[-\[('*:;.,_ /!@#$%?)\]]+)??)?(?:(?=((?:360|480|576|720|1080|2160)[pi]?))\6[-\[('*:;.,_ /!@#$%?)\]]+|(?=(HD-?Rip|HD-?DVD(?:-?Rip)?|HD-?TV|PD-?TV|DVTV|DVB(?:-?Rip)?|TV-?Rip|B[DR]Rip|Blu-?Ray|DVD-?(?:Rip|ivX)?|VIDEO-TS|DVD-?SCR|SCREENER|WEB-?DL|WEB-?Rip|VHS|CAM|TS|R5(?:[-._ ]?LiNE)?))\7[-\[('*:;.,_ /!@#$%?)\]]+|(?=(AC3|DTS(?:[-._ ]?ES)?|He-AAC|AAC-He|AAC))\8[-\[('*:;.,_ /!@#$%?)\]]+|(?=(XviD|DivX|DVDivX|[hx][-._ ]?26[45]|HEVC|AV1|Rv10|Mpeg2))\9[-\[('*:;.,_ /!@#$%?)\]]+)+([^-\[('*:;.,_ /!@#$%?)\]\\]+)[\[(-._ )\]\\]+)RX";
const char* const kSubtitleSiteHead =
    R"RX(([^\\]+?)(?: (AU|CA|FR|JP|UK|US))?(?: [(](\d{4})[)])? - (\d{1,2})x(\d{1,2}) - ([^.]+?)[.](.+?)[.](Albanian|Arabic|Armenian|Azerbaijani|Bengali|Bosnian|Bulgarian|)RX";
const char* const kSubtitleSiteTail =
    R"RX(|Chinese \(Simplified\)|Chinese \(Traditional\)|Croatian|Czech|Danish|Dutch|English|Euskera|Finnish|French|Galego|German|Greek|Hebrew|Hungarian|Indonesian|Italian|Japanese|Korean|Macedonian|Malay|Norwegian|Persian|Polish|Portuguese|Portuguese \(Brazilian\)|Romanian|Russian|Serbian \(Cyrillic\)|Serbian \(Latin\)|Slovak|Slovenian|Spanish|Spanish \(Latin America\)|Spanish \(Spain\)|Swedish|Thai|Turkish|Urainian|Vietnamese)[-\[('*:;.,_ /!@#$%?)\]]+(HI[.])?(C[.])?(?:updated|orig)[.])RX";

// The subtitle site whose file names pattern 6 reads.
constexpr char kSubtitleSiteDomain[] = R"RX(addic7ed\.com)RX";

struct Avrt {
  HMODULE module = nullptr;
  FARPROC entry = nullptr;
  Avrt(const char* name) {
    module = LoadLibraryW(L"avrt.dll");
    if (module) entry = GetProcAddress(module, name);
  }
  ~Avrt() {
    if (module) FreeLibrary(module);
  }
};

// A registered message's number, asked for once.
UINT RegisteredMessage(std::atomic<UINT>& slot, LPCWSTR name) {
  UINT id = slot.load();
  if (!id) {
    id = RegisterWindowMessageW(name);
    slot.store(id);
  }
  return id;
}
std::atomic<UINT> g_taskbarCreated{0}, g_notifyIcon{0}, g_taskbarButtonCreated{0}, g_apiInteger{0};

int Fixed16(double value) { return static_cast<int>(std::lround(value * 65536.0)); }

FloatLanes Splat(float value) { return {{value, value, value, value}}; }

}  // namespace

UINT TaskbarCreatedMessage() { return RegisteredMessage(g_taskbarCreated, L"TaskbarCreated"); }
UINT NotifyIconMessage() { return RegisteredMessage(g_notifyIcon, L"MYWM_NOTIFYICON"); }
UINT TaskbarButtonCreatedMessage() { return RegisteredMessage(g_taskbarButtonCreated, L"TaskbarButtonCreated"); }
UINT ApiIntegerMessage() { return RegisteredMessage(g_apiInteger, L"QMV-SENQ API Integer Message"); }

const wchar_t kLavSplitterFile[] = L"LAVSplitter.ax";
const wchar_t kLavVideoFile[] = L"LAVVideo.ax";
const wchar_t kLavAudioFile[] = L"LAVAudio.ax";

const std::map<UINT, float>& PlayRates() {
  static const std::map<UINT, float> rates{{5001, 0.25f}, {5002, 0.5f},  {5003, 0.75f}, {5004, 0.9f},  {5005, 1.0f},
                                           {5006, 1.1f},  {5007, 1.25f}, {5008, 1.5f},  {5009, 1.75f}, {5010, 2.0f},
                                           {5011, 3.0f},  {5012, 4.0f},  {5013, 6.0f},  {5014, 8.0f}};
  return rates;
}

const std::map<UINT, float>& ShortPlayRates() {
  static const std::map<UINT, float> rates{{5001, 0.25f}, {5002, 0.5f}, {5005, 1.0f},
                                           {5010, 2.0f},  {5012, 4.0f}, {5014, 8.0f}};
  return rates;
}

bool IsStreamingSiteUrl(const CString& url) {
  static const wchar_t* const kHosts[] = {
      L"youtube.com/",   L"youtu.be/",    L"vimeo.com/",  L"dailymotion.com/", L"twitch.tv/",      L"facebook.com/",
      L"instagram.com/", L"twitter.com/", L"x.com/",      L"tiktok.com/",      L"soundcloud.com/", L"bandcamp.com/",
      L"bilibili.com/",  L"rumble.com/",  L"odysee.com/", L"streamable.com/",
  };
  for (const wchar_t* host : kHosts)
    if (url.Find(host) >= 0) return true;
  return false;
}

const std::vector<CString>& StreamExtractionExclusions() {
  static const std::vector<CString> exclusions{L"googlevideo.com/videoplayback", L"googlevideo.com/api/manifest",
                                               L"@127.0.0.1:", L"home.example.net/"};
  return exclusions;
}

std::map<WORD, ToolbarButtonRecord>& ToolbarButtons() {
  static std::map<WORD, ToolbarButtonRecord> buttons = [] {
    const ToolbarButtonRecord rows[] = {
        {957, 1, -1, 0, 1, 0, {}},          {887, 6, 0, 0, 0, 0, {}},           {888, 6, 1, 0, 0, 0, {}},
        {890, 6, 2, 0, 0, 0, {}},           {921, 0, 3, 0, 0, 0, {}},           {922, 0, 4, 0, 0, 0, {}},
        {978, 0, 5, 58004, 0, 0, {}},       {979, 0, 6, 58005, 0, 0, {}},       {894, 0, 7, 0, 0, 0, {}},
        {895, 0, 8, 0, 0, 0, {}},           {891, 0, 9, 0, 0, 0, {}},           {800, 0, 10, 0, 0, 0, {}},
        {815, 0, 11, 0, 0, 0, {}},          {1001, 0, 12, 32915, 0, 32986, {}}, {1002, 0, 13, 32987, 0, 32988, {}},
        {1003, 0, 14, 32989, 0, 32990, {}}, {1004, 0, 15, 32991, 0, 32992, {}}, {901, 0, 16, 0, 0, 0, {}},
        {902, 0, 17, 0, 0, 0, {}},          {814, 0, 18, 0, 0, 0, {}},          {816, 0, 19, 0, 0, 0, {}},
        {5033, 0, 20, 58000, 0, 0, {}},     {5034, 0, 21, 58001, 0, 0, {}},     {5035, 0, 22, 58002, 0, 0, {}},
        {5036, 0, 23, 58003, 0, 0, {}},     {5037, 0, 23, 58003, 0, 0, {}},     {945, 1, -1, 0, 2, 0, {}},
        {909, 2, 24, 0, 2, 0, {}},
    };
    std::map<WORD, ToolbarButtonRecord> map;
    for (const auto& row : rows) map.emplace(row.command, row);
    return map;
  }();
  return buttons;
}

const std::vector<std::string>& ReleaseNamePatternTexts() {
  static const std::vector<std::string> texts{
      kReleaseNameFull,
      kReleaseNameTitle,
      kReleaseNameEpisode,
      kReleaseNameDisc,
      kReleaseNameHearingImpaired,
      std::string(kSubtitleSiteHead) + "Catal\xC3\xA0" + kSubtitleSiteTail + kSubtitleSiteDomain,
      kReleaseNameSeparators,
      kReleaseNameLookAhead,
  };
  return texts;
}

const std::vector<std::regex>& ReleaseNamePatterns() {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> compiled;
    for (const std::string& text : ReleaseNamePatternTexts())
      compiled.emplace_back(text, std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    return compiled;
  }();
  return patterns;
}

const wchar_t kMediaInfoMissingPlaylist[] = L"Unable to load MediaInfo.dll";
const wchar_t kMediaInfoMissingProperties[] = L"Unable to load MediaInfo.dll";

const std::vector<CString>& ArchiveMemberExtensions() {
  static const std::vector<CString> extensions{L"avi", L"mkv", L"mka",  L"mp4",  L"webm", L"mp3", L"m4a", L"flac",
                                               L"ogm", L"ogg", L"opus", L"mpg",  L"mpeg", L"vob", L"mov", L"wav",
                                               L"mpa", L"mpv", L"dat",  L"m2ts", L"mk3d", L"flv", L"divx"};
  return extensions;
}

const YuvFactors& YuvConversionFactors() {
  static const YuvFactors factors{Fixed16(0.0979059),
                                  Fixed16(0.5041294),
                                  Fixed16(0.2567882),
                                  Fixed16(0.0077428),
                                  Fixed16(0.0097901),
                                  Fixed16(2.018),
                                  Fixed16(0.391),
                                  Fixed16(0.813),
                                  Fixed16(1.596),
                                  Fixed16(255.0 / 219.0),
                                  Fixed16(255.0 / 219.0 / 2.0)};
  return factors;
}

AvSetMmThreadCharacteristicsFn AvSetMmThreadCharacteristicsEntry() {
  static const Avrt avrt("AvSetMmThreadCharacteristicsW");
  return reinterpret_cast<AvSetMmThreadCharacteristicsFn>(avrt.entry);
}

AvRevertMmThreadCharacteristicsFn AvRevertMmThreadCharacteristicsEntry() {
  static const Avrt avrt("AvRevertMmThreadCharacteristics");
  return reinterpret_cast<AvRevertMmThreadCharacteristicsFn>(avrt.entry);
}

const SampleConversionConstants& SampleConversion() {
  static const SampleConversionConstants constants{Splat(2147483648.0f),
                                                   Splat(4.656612873077393e-10f),
                                                   Splat(-1.0f),
                                                   Splat(0.99999988079071044921875f),
                                                   {8, 0},
                                                   Splat(32768.0f),
                                                   Splat(-1.0f),
                                                   Splat(0.999969482421875f),
                                                   Splat(0.0f)};
  return constants;
}
