/*
 * Converts a channel record to and from its stored text line, and writes it as JSON. FromString
 * cuts the line at each "|" through LineFields and reads the fields strictly in turn, with the
 * version deciding which ones are present. ToString writes the newest layout in the same order, so
 * the two have to change together. Names and languages are escaped on the way out and unescaped on
 * the way in. The JSON functions build on one another, from stream to channel to list.
 */
#include "capture/DigitalChannel.h"

#include <climits>
#include <cstdint>
#include <cwctype>
#include <string>

#include "common/LanguageCodes.h"
#include "common/TextUtils.h"
#include "platform/base/utf.h"

namespace {

// A name holding "|" would split the line and shift every later field:
// "|" and "%" are written as %7C and %25.
CString EscapeLineText(const CString& text) {
  // Escaping "%" as well keeps a name that really holds "%7C": it is written as "%257C" and read
  // back as "%7C".
  CString out;
  for (int i = 0; i < text.GetLength(); ++i) {
    const wchar_t c = text[i];
    if (c == L'%')
      out += L"%25";
    else if (c == L'|')
      out += L"%7C";
    else
      out += c;
  }
  return out;
}

CString UnescapeLineText(const std::wstring& text) {
  CString out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the "%", so the one ending "100%" is copied as it is.
    if (text[i] == L'%' && i + 2 < text.size()) {
      const std::wstring code = text.substr(i + 1, 2);
      // Other sequences such as "%20" stay as they are, since EscapeLineText does not write them.
      if (code == L"25" || code == L"7C" || code == L"7c") {
        out += code == L"25" ? L'%' : L'|';
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The fields of a stored line. Every "|" separates, so an empty field keeps
// its place; past the last field one empty field is still given, as the
// line's end, and any further read fails.
class LineFields {
 public:
  explicit LineFields(LPCWSTR line) {
    std::wstring field;
    for (const wchar_t* p = line ? line : L""; *p; ++p) {
      if (*p == L'|') {
        m_fields.push_back(field);
        field.clear();
      } else {
        field += *p;
      }
    }
    // The text after the last "|" is a field too, so "a||b" gives "a", "" and "b", and an empty
    // line gives one empty field.
    m_fields.push_back(field);
  }

  bool Text(std::wstring& out) {
    if (m_next < m_fields.size()) {
      out = m_fields[m_next++];
      return true;
    }
    if (m_next == m_fields.size()) {
      ++m_next;
      out.clear();
      return true;
    }
    return false;
  }

  // A signed decimal number as the runtime's reading gives it: white space
  // and a sign first, digits up to the first other character, none is 0,
  // beyond 32 bits saturates.
  bool Number(std::int32_t& out) {
    std::wstring text;
    if (!Text(text)) return false;
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
      value = value * 10 + (text[i] - L'0');
      // Clamping at 2147483648 in each round keeps the 64-bit value from overflowing however many
      // digits follow. The limit is one above INT32_MAX so that "-2147483648" still comes out
      // exactly; the positive case is cut to 2147483647 below.
      if (value > static_cast<std::int64_t>(INT32_MAX) + 1) value = static_cast<std::int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    out = static_cast<std::int32_t>(value);
    return true;
  }
  bool Number(ULONG& out) {
    std::int32_t v = 0;
    if (!Number(v)) return false;
    out = static_cast<ULONG>(v);
    return true;
  }
  bool Flag(bool& out) {
    std::int32_t v = 0;
    if (!Number(v)) return false;
    out = v != 0;
    return true;
  }

 private:
  std::vector<std::wstring> m_fields;
  std::size_t m_next = 0;
};

int StoredCount(int count) {
  // The counts are public fields and also come from stored lines, so they are brought into 0..10
  // before they bound a loop over the arrays.
  return count < 0 ? 0 : (count > DigitalChannel::kMaxStreams ? DigitalChannel::kMaxStreams : count);
}

// Reads `count` stream groups and keeps the first ten: a line written with
// more than the record holds still reads its later fields in their places.
bool ReadStreams(LineFields& fields, int count, std::array<DigitalChannelStream, DigitalChannel::kMaxStreams>& into) {
  // A negative count reads nothing. A count beyond what the line holds ends at the first failed
  // read, so it cannot loop on.
  for (int i = 0; i < count; ++i) {
    DigitalChannelStream stream;
    std::wstring language;
    if (!fields.Number(stream.pid) || !fields.Number(stream.type) || !fields.Number(stream.pesType) ||
        !fields.Text(language))
      return false;
    stream.language = UnescapeLineText(language);
    // With a count of 12 the loop uses up 48 fields and keeps the first 40, so the next field read
    // is the right one.
    if (i < DigitalChannel::kMaxStreams) into[static_cast<std::size_t>(i)] = stream;
  }
  return true;
}

const char* FrameRateText(int code) {
  static const char* const kRates[] = {"23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
  // Codes count from 1: 3 gives "25", and 0 or 9 gives an empty text.
  return code >= 1 && code <= 8 ? kRates[code - 1] : "";
}

const char* AspectText(int code) {
  static const char* const kAspects[] = {"1:1", "4:3", "16:9", "2.21:1"};
  return code >= 1 && code <= 4 ? kAspects[code - 1] : "";
}

const char* ChromaText(int code) {
  static const char* const kChroma[] = {"4:2:0", "4:2:2", "4:4:4"};
  return code >= 1 && code <= 3 ? kChroma[code - 1] : "";
}

CStringA JsonText(const CString& text) {
  return EscapeJsonStringA(CStringA(qmv::platform::WideToUtf8(text.GetString()).c_str()));
}

}  // namespace

LCID DigitalChannelStream::GetLCID() const {
  if (language.IsEmpty()) return 0;
  return LcidFromIso6392(CStringA(qmv::platform::WideToUtf8(language.GetString()).c_str()));
}

bool DigitalChannel::FromString(LPCWSTR line, const OlderLineSettings& settings) {
  // Filled apart from this object, which is overwritten only at the end, so a line refused halfway
  // leaves the channel as it was.
  DigitalChannel read;
  LineFields fields(line);
  int version = 0;
  std::wstring text;
  // Text that is no number reads as version 0, the oldest layout. An empty line gets past here and
  // past the name, but fails at the frequency.
  if (!fields.Number(version) || version > kLineVersion) return false;
  if (!fields.Text(text)) return false;
  read.name = UnescapeLineText(text);
  if (!fields.Number(read.frequency)) return false;
  if (version >= 5) {
    if (!fields.Number(read.bandwidth)) return false;
  } else {
    // The setting is in MHz and the field in kHz: 8 becomes 8000.
    read.bandwidth = static_cast<ULONG>(settings.bandwidthMHz * 1000);
  }
  if (version >= 6) {
    if (!fields.Number(read.symbolRate)) return false;
  } else {
    read.symbolRate = static_cast<ULONG>(settings.symbolRate);
  }
  if (!fields.Number(read.index) || !fields.Number(read.originNumber)) return false;
  // Each version test must match the place where that version put its field, as a wrong one shifts
  // the fields after it.
  if (version >= 1 && !fields.Flag(read.encrypted)) return false;
  if (version >= 2 && !fields.Flag(read.nowNextFlag)) return false;
  if (!fields.Number(read.onid) || !fields.Number(read.tsid) || !fields.Number(read.sid) ||
      !fields.Number(read.pmtPid) || !fields.Number(read.pcrPid) || !fields.Number(read.videoPid) ||
      !fields.Number(read.videoType))
    return false;
  int audioCount = 0;
  int subtitleCount = 0;
  if (!fields.Number(audioCount)) return false;
  if (version >= 2 && !fields.Number(read.defaultAudio)) return false;
  if (!fields.Number(subtitleCount)) return false;
  if (version >= 3 && !fields.Number(read.defaultSubtitle)) return false;
  // The groups are read with the raw counts, audio first. The clamped counts are stored only
  // afterwards; clamping earlier would leave surplus groups to be read as the fields that follow.
  if (!ReadStreams(fields, audioCount, read.audio) || !ReadStreams(fields, subtitleCount, read.subtitles)) return false;
  read.audioCount = StoredCount(audioCount);
  read.subtitleCount = StoredCount(subtitleCount);
  if (version >= 4 && (!fields.Number(read.frameRateCode) || !fields.Number(read.chromaCode) ||
                       !fields.Number(read.width) || !fields.Number(read.height) || !fields.Number(read.aspectCode)))
    return false;
  // LineFields gives one empty field past the end, so a version 7 line cut just before its minor
  // number is accepted with 0.
  if (version >= 7 && (!fields.Number(read.atscMajor) || !fields.Number(read.atscMinor))) return false;
  *this = read;
  return true;
}

CString DigitalChannel::ToString() const {
  // The written counts have to equal the number of groups appended below, or FromString would lose
  // its place.
  const int audios = StoredCount(audioCount);
  const int subs = StoredCount(subtitleCount);
  CString line;
  line.Format(L"%d|%s|%lu|%lu|%lu|%d|%d|%d|%d|%lu|%lu|%lu|%lu|%lu|%lu|%d|%d|%d|%d|%d", kLineVersion,
              EscapeLineText(name).GetString(), frequency, bandwidth, symbolRate, index, originNumber,
              encrypted ? 1 : 0, nowNextFlag ? 1 : 0, onid, tsid, sid, pmtPid, pcrPid, videoPid, videoType, audios,
              defaultAudio, subs, defaultSubtitle);
  auto appendStream = [&line](const DigitalChannelStream& stream) {
    const CString language = stream.language.IsEmpty() ? CString(L" ") : EscapeLineText(stream.language);
    line.AppendFormat(L"|%lu|%d|%d|%s", stream.pid, stream.type, stream.pesType, language.GetString());
  };
  for (int i = 0; i < audios; ++i) appendStream(audio[static_cast<std::size_t>(i)]);
  for (int i = 0; i < subs; ++i) appendStream(subtitles[static_cast<std::size_t>(i)]);
  line.AppendFormat(L"|%d|%d|%lu|%lu|%d", frameRateCode, chromaCode, width, height, aspectCode);
  line.AppendFormat(L"|%d|%d", atscMajor, atscMinor);
  return line;
}

const char* DigitalChannel::StreamTypeName(int code) {
  switch (code) {
    case 0:
      return "MPEG-Video";
    case 1:
      return "H264";
    case 2:
      return "MPEG-Audio";
    case 3:
      return "AC3";
    case 4:
      return "EAC3";
    case 5:
      return "HEVC";
    case 16:
      return "AAC-ADTS";
    case 17:
      return "AAC-LATM";
    case 254:
      return "DVB-Subtitle";
    default:
      return "unknown";
  }
}

CStringA DigitalChannel::StreamToJson(const DigitalChannelStream& stream, bool isDefault) const {
  CStringA json;
  json.Format("{ \"pid\" : %lu, \"type\" : \"%s\", \"pes\" : %d, \"language\" : \"%s\", \"default\" : %s }", stream.pid,
              StreamTypeName(stream.type), stream.pesType, JsonText(stream.language).GetString(),
              isDefault ? "true" : "false");
  return json;
}

CStringA DigitalChannel::ToJson() const {
  CStringA json;
  json.Format("{ \"index\" : %d, \"name\" : \"%s\"", index, JsonText(name).GetString());
  json.AppendFormat(
      ", \"originNumber\" : %d, \"atscMajor\" : %d, \"atscMinor\" : %d, \"frequency\" : %lu, \"bandwidth\" : %lu, "
      "\"symbolRate\" : %lu, \"encrypted\" : %s",
      originNumber, atscMajor, atscMinor, frequency, bandwidth, symbolRate, encrypted ? "true" : "false");
  json.AppendFormat(", \"onid\" : %lu, \"tsid\" : %lu, \"sid\" : %lu, \"pmtPid\" : %lu, \"pcrPid\" : %lu", onid, tsid,
                    sid, pmtPid, pcrPid);
  json.AppendFormat(
      ", \"video\" : { \"pid\" : %lu, \"type\" : \"%s\", \"width\" : %lu, \"height\" : %lu, \"fps\" : \"%s\", "
      "\"aspectRatio\" : \"%s\", \"chroma\" : \"%s\" }",
      videoPid, StreamTypeName(videoType), width, height, FrameRateText(frameRateCode), AspectText(aspectCode),
      ChromaText(chromaCode));
  // With no streams this writes "[]", with two "[ {...}, {...} ]". A default index outside the
  // count, such as the initial -1 for subtitles, marks no stream as default.
  auto appendStreams = [&](const char* key, const auto& streams, int count, int defaultIndex) {
    json.AppendFormat(", \"%s\" : [", key);
    for (int i = 0; i < StoredCount(count); ++i) {
      json += i == 0 ? " " : ", ";
      json += StreamToJson(streams[static_cast<std::size_t>(i)], i == defaultIndex);
    }
    json += StoredCount(count) > 0 ? " ]" : "]";
  };
  appendStreams("audio", audio, audioCount, defaultAudio);
  appendStreams("subtitles", subtitles, subtitleCount, defaultSubtitle);
  json += " }";
  return json;
}

CStringA DigitalChannelListToJson(const std::vector<DigitalChannel>& channels) {
  CStringA json = "{ \"channels\" : [";
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // The comma goes before each channel but the first, since JSON allows none after the last.
    if (i > 0) json += ",";
    json += channels[i].ToJson();
  }
  json += "] }";
  return json;
}
