// The fixed filter tables of the playback graph manager: which descriptors
// its construction puts into the source, transform and override lists, with
// their merits, types, signatures, extensions, protocols and LAV formats.
#include <initializer_list>
#include <string_view>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/ComModules.h"
#include "common/NullRenderers.h"
#include "graph/FGFilterLAV.h"
#include "graph/FGManagerCustom.h"
#include "graph/NullRendererFilters.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/lavguids.h"

namespace {

using Texts = std::initializer_list<const char*>;

// Packs four characters, first one lowest, into the first field of the standard media subtype
// GUID. "H264" gives 0x34363248, so the result is {34363248-0000-0010-8000-00AA00389B71}. The text
// must have at least four characters, which is why shorter codes are padded with a space, as in
// "MLP ". Case counts: "h264" is a different GUID.
GUID Fourcc(const char* t) {
  DWORD code = DWORD(BYTE(t[0])) | DWORD(BYTE(t[1])) << 8 | DWORD(BYTE(t[2])) << 16 | DWORD(BYTE(t[3])) << 24;
  return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The same GUID base with a numeric wave format tag in front: 0x55 becomes
// {00000055-0000-0010-8000-00AA00389B71}.
GUID Tag(DWORD tag) { return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }
GUID Guid(const wchar_t* text) {
  GUID g = GUID_NULL;
  CLSIDFromString(text, &g);
  return g;
}

// A switch of the internal filter pages; without settings, its default.
bool Switch(const InternalFilterKey* keys, size_t count, const bool* values, const char* name) {
  // The values array runs parallel to the keys, so the index of the matching name selects the
  // value. The callers pass a null array exactly when there are no settings, and then only the
  // key's default is read.
  const CAppSettings* settings = AfxGetAppSettings();
  for (size_t i = 0; i < count; ++i) {
    if (std::wstring_view(keys[i].name) != CStringW(name).GetString()) continue;
    return settings ? values[i] : keys[i].defaultOn;
  }
  // A name that is not among the keys counts as off. A new table row therefore needs its exact
  // key, including case, in the key array, or its switch has no effect.
  return false;
}
bool SourceOn(const char* key) {
  const CAppSettings* s = AfxGetAppSettings();
  return Switch(kSourceFilterKeys, kSourceFilterCount, s ? s->SrcFilters : nullptr, key);
}
bool DecoderOn(const char* key) {
  const CAppSettings* s = AfxGetAppSettings();
  return Switch(kDecoderFilterKeys, kDecoderFilterCount, s ? s->TraFilters : nullptr, key);
}

// Tells whether the descriptor has something a file or pin can be matched by. The LAV format names
// are left out on purpose of the test: they configure the filter but do not select it.
bool HasAnything(const CFGFilter& f) {
  return !f.GetTypes().empty() || !f.m_chkbytes.empty() || !f.m_extensions.empty() || !f.m_protocols.empty();
}

// ---------------------------------------------------------------- Table 1
enum class When { OrPreview, NotPreview, Always };
// The text lists are initializer_lists, which only point at their elements. Those elements live as
// long as the table that is initialised with them, so a row must not be copied somewhere that
// outlives its table.
struct SourceRow {
  Texts switches;  // any of them on
  When when;
  Texts signatures, extensions, protocols, formats;
};
// A signature is a run of offset, length, optional mask and hexadecimal value, and the groups in
// one string belong together. "0,1,,47,188,1,,47,376,1,,47" wants the byte 47 at 0, 188 and 376,
// one transport packet apart; its sibling starts at 4 and steps by 192. Separate strings are
// alternatives. The row with two switches adds signatures but no format name, because the single
// rows of those switches bring the formats.
const SourceRow kSourceRows[] = {
    {{"SRC_AVI"}, When::OrPreview, {"0,4,,52494646,8,4,,41564920", "0,4,,52494646,8,4,,41564958"}, {}, {}, {"avi"}},
    {{"SRC_AVS"}, When::OrPreview, {}, {".avs"}, {}, {"avisynth"}},
    {{"SRC_MP4"},
     When::OrPreview,
     {"4,4,,66747970", "4,4,,6d6f6f76", "4,4,,6d646174", "4,4,,736b6970",
      "4,12,ffffffff00000000ffffffff,77696465027fe3706d646174", "3,3,,000001"},
     {".mov", ".mp4"},
     {},
     {"mp4"}},
    {{"SRC_FLV"}, When::OrPreview, {"0,4,,464C5601"}, {}, {}, {"flv"}},
    {{"SRC_GIF"}, When::NotPreview, {}, {".gif"}, {}, {"gif"}},
    {{"SRC_ASF"}, When::OrPreview, {}, {".wmv", ".asf", ".dvr-ms"}, {}, {"asf"}},
    {{"SRC_WTV"}, When::OrPreview, {}, {".wtv"}, {}, {"wtv"}},
    {{"SRC_MATROSKA"}, When::OrPreview, {"0,4,,1A45DFA3"}, {".mkv"}, {}, {"matroska"}},
    {{"SRC_REALMEDIA"}, When::OrPreview, {"0,4,,2E524D46"}, {}, {}, {"rm"}},
    {{"SRC_FLIC"}, When::OrPreview, {"4,2,,11AF", "4,2,,12AF"}, {".fli", ".flc"}, {}, {"flic"}},
    {{"SRC_FLAC"}, When::NotPreview, {"0,4,,664C6143"}, {".flac"}, {}, {"flac"}},
    {{"SRC_OGG"}, When::OrPreview, {"0,4,,4F676753"}, {}, {}, {"ogg"}},
    {{"SRC_MPEG"},
     When::OrPreview,
     {"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB", "0,5,FFFFFFFFC0,000001BA40",
      "0,4,,54467263,1660,1,,47", "0,8,fffffc00ffe00000,4156000055000000"},
     {},
     {},
     {"mpeg", "mpegraw"}},
    {{"SRC_MPEGTS"}, When::OrPreview, {"0,1,,47,188,1,,47,376,1,,47", "4,1,,47,196,1,,47,388,1,,47"}, {".ts"}, {}, {"mpegts"}},
    {{"SRC_MPEG", "SRC_MPEGTS"}, When::OrPreview, {"0,4,,494E4458", "0,4,,4D4F424A", "0,4,,4D504C53"}, {}, {}, {}},
    {{"SRC_AC3"}, When::NotPreview, {"0,2,,0B77", "4,4,,F8726FBB"}, {".ac3", ".eac3", ".mlp", ".truehd"}, {},
     {"ac3", "eac3", "mlp", "truehd"}},
    {{"SRC_DTS"}, When::NotPreview, {"0,4,,7FFE8001", "0,4,,fE7f0180", "0,4,,52494646,8,8,,57415645666D7420"},
     {".dts", ".dtshd", ".dtsma"}, {}, {"dts", "dtshd"}},
    {{"SRC_MPA"}, When::NotPreview, {"0,2,FFE0,FFE0", "0,10,FFFFFF00000080808080,49443300000000000000"}, {}, {}, {"mp3"}},
    {{"SRC_HTTP"}, When::NotPreview, {}, {}, {"http", "https", "icyx"}, {"http", "dash", "hls"}},
    {{"SRC_RTSP"}, When::NotPreview, {}, {}, {"rtsp", "rtspu", "rtspm", "rtspt", "rtsph"}, {"rtsp"}},
    {{"SRC_UDP"}, When::NotPreview, {}, {}, {"udp"}, {"udp"}},
    {{"SRC_RTP"}, When::NotPreview, {}, {}, {"rtp"}, {"rtp"}},
    {{"SRC_MMS"}, When::NotPreview, {}, {}, {"mms", "mmsh", "mmst"}, {"mms"}},
    {{"SRC_RTMP"}, When::NotPreview, {}, {}, {"rtmp", "rtmpt"}, {"live_flv"}},
    {{"SRC_APE"}, When::OrPreview, {}, {".ape"}, {}, {"ape"}},
    {{"SRC_MISC"}, When::OrPreview, {}, {".dv", ".dhav", ".m3u8", ".y4m"}, {}, {"dv", "dhav", "y4m"}},
    {{"SRC_MISC"},
     When::NotPreview,
     {},
     {".264", ".265", ".h264", ".h265", ".av1", ".m4v", ".apv", ".webp", ".amr", ".mpc", ".w64", ".wav", ".wv"},
     {},
     {"av1", "m4v", "rawvideo", "apv", "amr", "mpc", "mpc8", "w64", "wav", "wv"}},
    {{}, When::Always, {}, {}, {"pipe"}, {}},
};

// Decides whether a row takes part. In a preview an OrPreview row such as SRC_MP4 applies even
// when its switch is off, while a NotPreview row such as SRC_FLAC is left out even when its switch
// is on. A row without switches applies only as Always, or as OrPreview in a preview.
bool RowApplies(Texts switches, When when, bool preview) {
  if (when == When::Always) return true;
  bool on = false;
  for (const char* key : switches) on = on || SourceOn(key);
  return when == When::OrPreview ? on || preview : on && !preview;
}

// ---------------------------------------------------------------- Table 2
struct SplitterRow {
  // One switch with the stream subtypes it lets the splitter accept and the LAV formats it turns
  // on. Subtypes may be empty: the row then adds formats but cannot by itself make the descriptor
  // usable.
  const char* key;
  When when;
  std::initializer_list<GUID> subtypes;
  Texts formats;
};

// ---------------------------------------------------------- Tables 3 and 4
// A pair list: (major, subtype) in order.
using Pairs = std::vector<std::pair<GUID, GUID>>;
// The unit a decoder switch moves: all pairs of a row go together to either the main or the
// fallback descriptor.
struct DecoderRow {
  const char* key;
  Pairs pairs;
};
// Makes one pair for each code, in the order given, under a single major type. Upper and lower
// case spellings are listed separately in the tables because they yield different subtypes.
Pairs Under(const GUID& major, Texts fourccs) {
  Pairs p;
  for (const char* t : fourccs) p.emplace_back(major, Fourcc(t));
  return p;
}
Pairs UnderTags(const GUID& major, std::initializer_list<DWORD> tags) {
  Pairs p;
  for (DWORD t : tags) p.emplace_back(major, Tag(t));
  return p;
}
// Concatenates the parts in order without removing duplicates, so that a row can mix character
// codes, tags and full GUIDs.
Pairs Join(std::initializer_list<Pairs> parts) {
  Pairs all;
  for (const Pairs& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Repeats one subtype under several major types, since the same stream may arrive plain or still
// wrapped in DVD or MPEG-2 packets. With DVD, PACK, PES and A, the AC-3 subtype gives four pairs.
Pairs EachMajor(std::initializer_list<GUID> majors, const GUID& subtype) {
  Pairs p;
  for (const GUID& m : majors) p.emplace_back(m, subtype);
  return p;
}

// Built on the first call and shared by later managers, so the rows must not depend on settings or
// on the preview flag; BuildVideoDecoderTable applies those each time. A key has to match a
// decoder switch, otherwise its types land in the fallback outside previews.
const std::vector<DecoderRow>& VideoRows() {
  const GUID& V = MEDIATYPE_Video;
  static const std::vector<DecoderRow> rows = {
      {"TRA_MPEG1", {{V, MEDIASUBTYPE_MPEG1Packet}, {V, MEDIASUBTYPE_MPEG1Payload}}},
      {"TRA_FLV4", Under(V, {"FLV1", "flv1", "FLV4", "flv4"})},
      {"TRA_VP356", Under(V, {"VP30", "VP31", "VP40", "VP50", "vp50", "VP60", "vp60", "VP61", "vp61", "VP62", "vp62",
                              "VP6F", "vp6f", "VP6A", "vp6a"})},
      {"TRA_H264", Join({Under(V, {"H264", "h264", "X264", "x264", "VSSH", "vssh", "DAVC", "davc", "PAVC", "pavc",
                                   "AVC1", "avc1"}),
                         {{V, Guid(L"{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}")}},
                         Under(V, {"CCV1"})})},
      {"TRA_HEVC", Under(V, {"HVC1", "HEVC", "HM10", "H265"})},
      {"TRA_VVC", Under(V, {"VVC1"})},
      {"TRA_AV1", Under(V, {"AV01"})},
      {"TRA_VC1", Under(V, {"WVC1", "wvc1"})},
      {"TRA_XVID", Under(V, {"XVID", "xvid", "XVIX", "xvix", "MP4V", "mp4v", "M4S2", "m4s2", "MP4S", "mp4s",
                             "3IV1", "3iv1", "3IV2", "3iv2", "3IVX", "3ivx", "BLZ0", "blz0", "DM4V", "dm4v",
                             "DXGM", "dxgm", "FMP4", "fmp4", "HDX4", "hdx4", "LMP4", "lmp4", "NDIG", "ndig",
                             "RMP4", "rmp4", "SMP4", "smp4", "SEDG", "sedg", "UMP4", "ump4", "WV1F", "wv1f"})},
      {"TRA_DIVX", Under(V, {"DIVX", "divx", "DX50", "dx50"})},
      {"TRA_WMV", Under(V, {"WMV1", "wmv1", "WMV2", "wmv2", "WMV3", "wmv3", "2VMW"})},
      {"TRA_MSMPEG4", Under(V, {"DIV3", "div3", "DVX3", "dvx3", "MP43", "mp43", "COL1", "col1", "DIV4", "div4",
                                "DIV5", "div5", "DIV6", "div6", "AP41", "ap41", "MPG3", "mpg3", "DIV2", "div2",
                                "MP42", "mp42", "MPG4", "mpg4", "DIV1", "div1", "MP41", "mp41"})},
      {"TRA_SVQ3", Under(V, {"SVQ3", "SVQ1"})},
      {"TRA_H263", Under(V, {"H263", "h263", "s263"})},
      {"TRA_THEORA", Under(V, {"THEO", "theo"})},
      {"TRA_AMVV", Under(V, {"AMVV"})},
      {"TRA_VP8", Under(V, {"VP80", "VP8X"})},
      {"TRA_VP9", Under(V, {"VP90"})},
      {"TRA_MJPEG", Under(V, {"MJPG", "jpeg", "MJPA", "MJPB", "AVRn", "LJPG", "JPGL", "MJLS", "SP5X", "SP54"})},
      {"TRA_INDEO", Under(V, {"IV31", "IV32", "IV41", "IV50"})},
      {"TRA_SCREEN", Under(V, {"tscc", "tsc2", "VMnc"})},
      {"TRA_FLIC", Under(V, {"AFLC"})},
      {"TRA_MSVIDEO", Under(V, {"CRAM", "WHAM", "MSVC"})},
      {"TRA_V210_V410", Under(V, {"v210", "v410"})},
      {"TRA_MPEG2", Join({EachMajor({MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIATYPE_MPEG2_PACK, MEDIATYPE_MPEG2_PES, V},
                                    MEDIASUBTYPE_MPEG2_VIDEO),
                          Under(V, {"mpg2"})})},
      {"TRA_PRORES", Under(V, {"apch", "apcn", "apcs", "apco", "ap4h", "ap4x"})},
      {"TRA_DNXHD", Under(V, {"AVdn", "AVdh"})},
      {"TRA_CFHD", Under(V, {"CFHD"})},
      {"TRA_OTHERVIDEO", Join({Under(V, {"APV1", "CUVC", "nclc", "FSV1", "FSV2"}),
                               {{V, Guid(L"{D80FA03C-35C1-4FA1-8C8E-375C8667166E}")}},
                               Under(V, {"png ", "WEBP", "GIF "})})},
  };
  return rows;
}

// Built once like the video rows. Some rows list the packet major types and some only plain audio,
// and a type must be named under each major it can arrive with to reach the main descriptor;
// otherwise only the fallback's catch-all covers it, and that only for the audio major type.
const std::vector<DecoderRow>& AudioRows() {
  const GUID& A = MEDIATYPE_Audio;
  const GUID& DVD = MEDIATYPE_DVD_ENCRYPTED_PACK;
  const GUID& PACK = MEDIATYPE_MPEG2_PACK;
  const GUID& PES = MEDIATYPE_MPEG2_PES;
  static const std::vector<DecoderRow> rows = {
      {"TRA_MPA", Join({UnderTags(A, {0x55, 0x50}),
                        {{A, MEDIASUBTYPE_MPEG1Payload}, {A, MEDIASUBTYPE_MPEG1Packet}},
                        EachMajor({DVD, PACK, PES, A}, MEDIASUBTYPE_MPEG2_AUDIO)})},
      {"TRA_AMR", Join({Under(A, {"samr"}), UnderTags(A, {0xFE}), Under(A, {"sawb"})})},
      {"TRA_LPCM", Join({EachMajor({DVD, PACK, PES, A}, MEDIASUBTYPE_DVD_LPCM_AUDIO),
                         {{A, Guid(L"{949F97FD-56F6-4527-B4AE-DDEB375AB80F}")}}})},
      {"TRA_AC3", Join({EachMajor({DVD, PACK, PES, A}, MEDIASUBTYPE_DOLBY_AC3), UnderTags(A, {0x2000}),
                        {{A, MEDIASUBTYPE_DOLBY_TRUEHD}, {A, MEDIASUBTYPE_DOLBY_DDPLUS}},
                        Under(A, {"MLP "})})},
      {"TRA_DTS", Join({EachMajor({DVD, PACK, PES, A}, MEDIASUBTYPE_DTS), {{A, MEDIASUBTYPE_DTS_HD}},
                        UnderTags(A, {0x2001})})},
      {"TRA_AAC", Join({EachMajor({PACK, PES, A}, Tag(0xFF)), UnderTags(A, {0x1FF}), Under(A, {"ADTS"}),
                        EachMajor({PACK, PES, A}, Fourcc("MP4A")), EachMajor({PACK, PES, A}, Fourcc("mp4a"))})},
      {"TRA_PS2AUD", Join({EachMajor({PACK, PES, A}, Tag(0xF521)), EachMajor({PACK, PES, A}, Tag(0xF522))})},
      {"TRA_VORBIS", {{A, MEDIASUBTYPE_Vorbis2}}},
      {"TRA_FLAC", {{A, MEDIASUBTYPE_FLAC_FRAMED}}},
      {"TRA_NELLY", Under(A, {"NELL"})},
      {"TRA_ALAC", Under(A, {"alac"})},
      {"TRA_ALS", Under(A, {"ALS "})},
      {"TRA_OPUS", UnderTags(A, {0x704F})},
      {"TRA_WMA", UnderTags(A, {0x160, 0x161})},
      {"TRA_WMAPRO", UnderTags(A, {0x162})},
      {"TRA_WMALL", UnderTags(A, {0x163})},
      {"TRA_PCM", Join({Under(A, {"NONE", "raw ", "twos", "sowt", "in24", "in32", "fl32", "fl64"}),
                        UnderTags(A, {0x3}), Under(A, {"ima4"}), UnderTags(A, {0x5346}), Under(A, {"AMVA"}),
                        UnderTags(A, {0x11})})},
      {"TRA_G726", Under(A, {"g726"})},
      {"TRA_G729", UnderTags(A, {0x133, 0x729A})},
      {"TRA_AC4", Under(A, {"AC-4"})},
      {"TRA_OTHERAUDIO", UnderTags(A, {0x401})},
  };
  return rows;
}

void AddPairs(CFGFilter& f, const Pairs& pairs) {
  for (const auto& [major, subtype] : pairs) f.AddMediaTypePair(major, subtype);
}

// Appends the main descriptor when a row reached it, else drops it; then the
// fallback with the catch-all type.
void AppendDecoderPair(std::list<std::unique_ptr<CFGFilter>>& list, std::unique_ptr<CFGFilterLAV> main,
                       std::unique_ptr<CFGFilterLAV> fallback, const GUID& major) {
  // The main descriptor is empty when all switches of the table are off. The fallback is appended
  // in either case, after the main one, and its catch-all comes last, behind the explicit pairs of
  // rows that are switched off.
  if (!main->GetTypes().empty()) list.push_back(std::move(main));
  fallback->AddMediaTypePair(major, GUID_NULL);
  list.push_back(std::move(fallback));
}

// Class IDs that are blocked whatever the settings say. BuildBlockedFilterTable turns each one
// into a registry descriptor with the blocking merit.
const wchar_t* const kFixedBlocks[] = {
    L"{00A95963-3BE5-48C0-AD9F-3356D67EA09D}", L"{09E7F58E-71A1-419D-B0A0-E524AE1454A9}",
    L"{5899CFB9-948F-4869-A999-5544ECB38BA5}", L"{F78CF248-180E-4713-B107-B13F7B5C31E1}",
    L"{48025243-2D39-11CE-875D-00608CB78066}", L"{99EC0C72-4D1B-411B-AB1F-D561EE049D94}",
    L"{9F711C60-0668-11D0-94D4-0000C02BA972}", L"{BE2CF8A7-08CE-4A2C-9A25-FD726A999196}",
    L"{272D77A0-A852-4851-ADA4-9091FEAD4C86}", L"{2A55FF12-1657-41D7-9D2D-A2CDC6978FF2}",
    L"{4C4CD9E1-F876-11D2-962F-00500471FDDC}", L"{5F19B8FE-BA79-4183-B3CF-FEE4E8F801E4}",
    L"{D3CD7858-971A-4838-ACEC-40CA5D529DC8}"};
const wchar_t kVersionCheckedFilter[] = L"{B38C58A0-1809-11D6-A458-EDAE78F1DF12}";
// A file version packed as four 16-bit parts, highest first: 1 shifted by 48 bits plus 3 shifted
// by 16 gives 0x1000000030000. Packed this way, versions compare correctly as plain integers.
constexpr UINT64 kVersionCheckedMinimum = 0x1000000030000;  // 1.0.3.0

// Starts with null pointers, so the build methods test a member before they call it.
SuiteTableBuilders g_suiteBuilders;

}  // namespace

// Replaces the whole set, so a member left null removes that builder. Tables already built are not
// touched; the call has to come before the managers that need the rows.
void SetSuiteTableBuilders(const SuiteTableBuilders& builders) { g_suiteBuilders = builders; }

// Gathers the rows that apply into a single LAV source descriptor, so one filter serves all the
// enabled kinds of file and protocol instead of one descriptor per format.
void CFGManagerCustom::BuildSourceTable(bool preview) {
  std::unique_ptr<CFGFilterLAV> source(
      CFGFilterLAV::CreateFilter(LavFilterKind::SplitterSource, kMeritDoUse, false, preview));
  // The format lists belong to the splitter base class. The cast is unchecked and relies on the
  // splitter source kind requested just above; another kind here would make it invalid.
  auto* splitter = static_cast<CFGFilterLAVSplitterBase*>(source.get());
  for (const SourceRow& row : kSourceRows) {
    if (!RowApplies(row.switches, row.when, preview)) continue;
    for (const char* s : row.signatures) source->m_chkbytes.emplace_back(s);
    for (const char* e : row.extensions) source->m_extensions.emplace_back(e);
    for (const char* p : row.protocols) source->m_protocols.emplace_back(p);
    // Formats are collected apart from the matching data. With SRC_FLV off outside a preview,
    // neither its signature nor "flv" gets in.
    for (const char* f : row.formats) splitter->m_enabledFormats.emplace_back(f);
  }
  // The pipe row applies in every case and supplies a protocol, so the source is present even with
  // all switches off.
  if (HasAnything(*source)) m_source.push_back(std::move(source));
}

// Covers the case where another filter delivers the file as a raw byte stream and a splitter has
// to follow it. It uses the same switches as the source table but matches on stream subtypes
// instead of signatures or extensions.
void CFGManagerCustom::BuildSplitterTable(bool preview) {
  const GUID& S = MEDIATYPE_Stream;
  const SplitterRow rows[] = {
      {"SRC_MATROSKA", When::OrPreview, {Guid(L"{1AC0BEBD-4D2B-45AD-BCEB-F2C41C5E3788}")}, {"matroska"}},
      {"SRC_REALMEDIA", When::OrPreview, {Guid(L"{57428EC6-C2B2-44A2-AA9C-28F0B6A5C48E}")}, {"rm"}},
      {"SRC_AVI", When::OrPreview, {MEDIASUBTYPE_Avi}, {"avi"}},
      {"SRC_AVS", When::OrPreview, {}, {"avisynth"}},
      {"SRC_OGG", When::OrPreview, {Guid(L"{D2855FA9-61A7-4DB0-B979-71F297C17A04}")}, {"ogg"}},
      {"SRC_MPEG",
       When::OrPreview,
       {MEDIASUBTYPE_MPEG1System, MEDIASUBTYPE_MPEG2_PROGRAM, Guid(L"{0E3A2342-F6E2-4C91-BDAE-87C71EAD0D63}")},
       {"mpeg", "mpegraw"}},
      {"SRC_MPEGTS", When::OrPreview, {MEDIASUBTYPE_MPEG2_TRANSPORT}, {"mpegts"}},
      {"SRC_AC3",
       When::NotPreview,
       {MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_DOLBY_TRUEHD, MEDIASUBTYPE_DOLBY_DDPLUS, Fourcc("MLP ")},
       {"ac3", "eac3"}},
      {"SRC_DTS", When::NotPreview, {MEDIASUBTYPE_DTS, MEDIASUBTYPE_DTS_HD}, {"dts", "dtshd"}},
      {"SRC_MPA", When::NotPreview, {MEDIASUBTYPE_MPEG1Audio}, {"mp3"}},
      {"SRC_MP4", When::OrPreview, {Guid(L"{08E22ADA-B715-45ED-9D20-7B87750301D4}")}, {"mp4"}},
      {"SRC_FLV", When::OrPreview, {Guid(L"{F2FAC0F1-3852-4670-AAC0-9051D400AC54}")}, {"flv"}},
      {"SRC_ASF", When::OrPreview, {Guid(L"{6B6D0801-9ADA-11D0-A520-00A0D10129C0}")}, {"asf"}},
  };
  // The switched-on formats get 0x1000000000000, far above the 0x2000010000 of the fallback below,
  // so the user's choice of formats is a matter of rank and not of availability.
  std::unique_ptr<CFGFilterLAV> main(CFGFilterLAV::CreateFilter(LavFilterKind::Splitter, kMeritAboveDShow, false, preview));
  auto* mainSplitter = static_cast<CFGFilterLAVSplitterBase*>(main.get());
  for (const SplitterRow& row : rows) {
    if (!RowApplies({row.key}, row.when, preview)) continue;
    for (const GUID& subtype : row.subtypes) main->AddMediaTypePair(S, subtype);
    for (const char* f : row.formats) mainSplitter->m_enabledFormats.emplace_back(f);
  }
  // Formats alone do not keep the descriptor. If SRC_AVS is the only switch on, "avisynth" is
  // enabled but no subtype was added, and the main splitter is dropped.
  if (!main->GetTypes().empty()) m_transform.push_back(std::move(main));
  // A preview gets no catch-all splitter; it is limited to the stream subtypes listed above.
  if (preview) return;
  std::unique_ptr<CFGFilterLAV> fallback(CFGFilterLAV::CreateFilter(LavFilterKind::Splitter, kMeritDoUse, true, preview));
  auto* fallbackSplitter = static_cast<CFGFilterLAVSplitterBase*>(fallback.get());
  // Accepts the stream major type with whatever subtype, GUID_NULL standing for a wildcard, and
  // starts from all formats.
  fallback->AddMediaTypePair(S, GUID_NULL);
  fallbackSplitter->m_enabledFormats.emplace_back("*");
  // These are subtitle formats, taken back out because the "*" above would include them.
  for (const char* f : {"aqtitle", "ass", "dvbsub", "dvbtxt", "jacosub", "lrc", "microdvd", "mpl2", "mpsub",
                        "realtext", "sami", "srt", "stl", "subviewer", "subviewer1", "sup", "vobsub", "vplayer",
                        "webvtt"})
    fallbackSplitter->m_disabledFormats.emplace_back(f);
  m_transform.push_back(std::move(fallback));
}

// The builder gets this manager and adds its descriptors through the public list accessors.
void CFGManagerCustom::BuildRoutedSourceTable() {
  if (g_suiteBuilders.routedSources) g_suiteBuilders.routedSources(*this);
}

// Sorts each row's types into one of two LAV video descriptors. A switch that is off does not
// remove LAV: with TRA_HEVC off, its four codes move to the fallback at 0x2000020005. That is
// below DirectShow's normal merit, 0x600000 shifted by 16 bits to 0x6000000000, so an installed
// decoder of that merit ranks ahead of it.
void CFGManagerCustom::BuildVideoDecoderTable(bool preview) {
  std::unique_ptr<CFGFilterLAV> main(
      CFGFilterLAV::CreateFilter(LavFilterKind::VideoDecoder, kMeritAboveDShow, false, preview));
  std::unique_ptr<CFGFilterLAV> fallback(
      CFGFilterLAV::CreateFilter(LavFilterKind::VideoDecoder, kMeritLavDecoderFallback, true, preview));
  // The condition groups as (preview or switch on), so in a preview all rows go to the main
  // descriptor and the fallback holds just its catch-all.
  for (const DecoderRow& row : VideoRows()) AddPairs(preview || DecoderOn(row.key) ? *main : *fallback, row.pairs);
  AppendDecoderPair(m_transform, std::move(main), std::move(fallback), MEDIATYPE_Video);
}

// Splits the audio rows like the video ones, but takes no preview flag: here the switches alone
// decide between main and fallback.
void CFGManagerCustom::BuildAudioDecoderTable() {
  // Called before the LAV descriptors are appended, so whatever the builder puts at the end of the
  // transform list stands ahead of them.
  if (g_suiteBuilders.suitePairs) g_suiteBuilders.suitePairs(*this);
  std::unique_ptr<CFGFilterLAV> main(CFGFilterLAV::CreateFilter(LavFilterKind::AudioDecoder, kMeritAboveDShow));
  std::unique_ptr<CFGFilterLAV> fallback(
      CFGFilterLAV::CreateFilter(LavFilterKind::AudioDecoder, kMeritLavDecoderFallback, true));
  for (const DecoderRow& row : AudioRows()) AddPairs(DecoderOn(row.key) ? *main : *fallback, row.pairs);
  AppendDecoderPair(m_transform, std::move(main), std::move(fallback), MEDIATYPE_Audio);
}

// Gives text and subtitle pins a place to end and then sets how three pairs of registered filter
// classes rank. The chosen subtitle renderer decides which of them are preferred, blocked or left
// at their registered merit.
void CFGManagerCustom::BuildSubtitleFilterTable(bool preview) {
  // In a preview the null renderer ranks above DirectShow's own merits, so it takes subtitle pins
  // first. In playback its 0x2000010000 is just above the blocking value 0x2000000000, which
  // leaves it as a last resort behind normally ranked filters.
  auto nullText = std::make_unique<CFGFilterInternal<CNullTextRenderer>>(
      L"NullTextRenderer", preview ? kMeritAboveDShow : kMeritDoUse);
  nullText->AddMediaTypePair(MEDIATYPE_Text, GUID_NULL);
  nullText->AddMediaTypePair(MEDIATYPE_ScriptCommand, GUID_NULL);
  nullText->AddMediaTypePair(MEDIATYPE_Subtitle, GUID_NULL);
  nullText->AddMediaTypePair(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
  // The wildcard is the major type here: these two subtypes are accepted under whichever major
  // type they arrive.
  nullText->AddMediaTypePair(GUID_NULL, Guid(L"{7B57308F-5154-4C36-B903-52FE76E184FC}"));
  nullText->AddMediaTypePair(GUID_NULL, Guid(L"{DA5B82EE-6BD2-426F-BF1E-30112DA78AE1}"));
  m_transform.push_back(std::move(nullText));

  const GUID S1 = Guid(L"{9852A670-F845-491B-9BE6-EBD841B8A613}"), S2 = Guid(L"{93A22E7A-5091-45EF-BA61-6DA26156A5D0}");
  const GUID X1 = Guid(L"{2DFCB782-EC20-4A7C-B530-4577ADB33F21}"), X2 = Guid(L"{6B237877-902B-4C6C-92F6-E63169A5166C}");
  const GUID A1 = Guid(L"{8A3704F3-BE3B-4944-9FF3-EE8757FDBDA5}"), A2 = Guid(L"{8A6DFC6A-0A79-4790-85DA-0688B8093B54}");
  // Blocks by class alone: the descriptor carries no media types, only the blocking merit, and
  // goes into the transform list.
  auto block = [this](std::initializer_list<GUID> classes) {
    for (const GUID& c : classes) m_transform.push_back(std::make_unique<CFGFilterRegistry>(c, kMeritBlock));
  };
  // Unlike a block, a preference goes into the override list and needs explicit types; a pair of
  // two GUID_NULLs stands for all types.
  auto prefer = [this](const GUID& c, std::initializer_list<std::pair<GUID, GUID>> types) {
    auto descriptor = std::make_unique<CFGFilterRegistry>(c, kMeritAboveDShow);
    for (const auto& [major, subtype] : types) descriptor->AddMediaTypePair(major, subtype);
    m_override.push_back(std::move(descriptor));
  };
  const CAppSettings* settings = AfxGetAppSettings();
  // Without settings the block is on and renderer 0 is assumed below.
  const bool blockSubweave = settings ? settings->BlockSubweave : true;
  if (preview) {
    // Returns before the switch, so a preview blocks all six classes whatever renderer is
    // configured.
    block({S1, S2, X1, X2, A1, A2});
    return;
  }
  switch (settings ? settings->GetEffectiveSubtitleRenderer() : 0) {
    case 0:
      if (blockSubweave) block({S1, S2});
      // X1 and X2 stay available only when BlockSubweave is off and S1 is not registered. If S1 is
      // registered and left unblocked by the line above, they are blocked so that the two sets do
      // not compete.
      if (blockSubweave || IsClsidRegistered(S1)) block({X1, X2});
      block({A1, A2});
      break;
    case 1:
      // S1 is preferred for all types without looking at BlockSubweave; S2 is neither preferred
      // nor blocked and keeps its registered merit.
      prefer(S1, {{GUID_NULL, GUID_NULL}});
      block({X1, X2, A1, A2});
      break;
    case 2:
      // X2 is offered for all types, X1 only for the text and subtitle major types. S1 and S2 are
      // blocked here only if the setting asks for it.
      prefer(X2, {{GUID_NULL, GUID_NULL}});
      prefer(X1, {{MEDIATYPE_Text, GUID_NULL}, {MEDIATYPE_Subtitle, GUID_NULL}});
      if (blockSubweave) block({S1, S2});
      block({A1, A2});
      break;
    case 3:
      // Adds nothing, so all six classes compete with their registered merits.
      break;
    default:
      // A renderer number without a case of its own uses none of these classes.
      block({S1, S2, X1, X2, A1, A2});
      break;
  }
}

// Appends the blocks in three steps: the suite's own, the fixed list, then two that depend on a
// setting and on a file version. They are plain entries of the transform list, with a class and a
// merit but no types.
void CFGManagerCustom::BuildBlockedFilterTable() {
  if (g_suiteBuilders.suiteBlocks) g_suiteBuilders.suiteBlocks(*this);
  for (const wchar_t* text : kFixedBlocks) m_transform.push_back(std::make_unique<CFGFilterRegistry>(Guid(text), kMeritBlock));
  const CAppSettings* settings = AfxGetAppSettings();
  // Blocked by default, also when there are no settings to ask.
  if (settings ? settings->BlockRDP : true)
    m_transform.push_back(std::make_unique<CFGFilterRegistry>(kRdpRedirection, kMeritBlock));
  if (GetClsidServerFileVersion(kVersionCheckedFilter) < kVersionCheckedMinimum)
    m_transform.push_back(std::make_unique<CFGFilterRegistry>(Guid(kVersionCheckedFilter), kMeritBlock));
}
