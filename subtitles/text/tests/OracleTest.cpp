// Generated subtitle files read by Open and by the reference libraries
// (libavformat with libavcodec's decoders, and libass for SubStation Alpha):
// the same times and the same plain texts.
#include <gtest/gtest.h>

extern "C" {
#include <ass/ass.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <random>
#include <string>
#include <vector>

#include "subtitles/text/STS.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

// The common form in which the three readers are compared: milliseconds and text without markup.
struct Event {
  long long startMs, endMs;
  std::string text;  // plain UTF-8, lines joined by "\n"
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "[" << e.startMs << "," << e.endMs << ") " << e.text;
}

// Override blocks and italic markup out, "\N" as a line feed.
std::string Plain(const std::string& ass) {
  std::string out;
  for (size_t i = 0; i < ass.size(); ++i) {
    if (ass[i] == '{') {
      // A brace that is never closed is ordinary text and falls through to be copied.
      const size_t close = ass.find('}', i);
      if (close != std::string::npos) {
        // Stops on the closing brace; the step of the loop then moves past it.
        i = close;
        continue;
      }
    }
    if (ass[i] == '\\' && i + 1 < ass.size() && (ass[i + 1] == 'N' || ass[i + 1] == 'n')) {
      out += '\n';
      ++i;
      continue;
    }
    if (ass.compare(i, 3, "<i>") == 0 || ass.compare(i, 4, "</i>") == 0) {
      // One less than the length of the tag, 3 or 4 characters, because the loop adds the last
      // step itself.
      i += ass[i + 1] == '/' ? 3 : 2;
      continue;
    }
    out += ass[i];
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Trailing spaces and line feeds have been removed, so texts that differ only in their ends
  // compare equal.
  return out;
}

// A file that fails to open gives an empty list, which the size checks in the tests then catch.
std::vector<Event> OurEvents(const CString& path) {
  CSimpleTextSubtitle sts;
  std::vector<Event> events;
  if (!sts.Open(path, L"")) return events;
  for (size_t i = 0; i < sts.GetCount(); ++i) {
    const std::wstring text = sts.GetEntryText(static_cast<int>(i), true).GetString();
    // Entry times are in units of 100 ns, 10000 to the millisecond.
    events.push_back({sts[i].start / 10000, sts[i].end / 10000, Plain(qmv::platform::WideToUtf8(text))});
  }
  return events;
}

// Every packet decoded to its dialogue text, in file order.
std::vector<Event> LibavEvents(const std::string& path) {
  std::vector<Event> events;
  // The log level is global to the process, so it stays quiet after this function returns.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return events;
  avformat_find_stream_info(format, nullptr);
  // A plain subtitle file is read as a single stream, so the first one is the subtitles.
  const AVStream* stream = format->streams[0];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, stream->codecpar);
  // Tells the decoder in which unit the packet times are counted.
  context->pkt_timebase = stream->time_base;
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    AVSubtitle sub{};
    int got = 0;
    // A decoder may succeed without producing a subtitle, so both the result and the flag are
    // needed before sub is read.
    if (avcodec_decode_subtitle2(context, &sub, &got, packet) >= 0 && got) {
      const AVRational ms{1, 1000};
      // Packet times count in the time base of the stream and are rescaled: with a base of 1/100
      // s, a pts of 250 is 2500 ms. The end comes from the duration of the packet, not from the
      // display times in sub.
      const long long start = av_rescale_q(packet->pts, stream->time_base, ms);
      const long long end = start + av_rescale_q(packet->duration, stream->time_base, ms);
      std::string text;
      for (unsigned r = 0; r < sub.num_rects; ++r) {
        if (!sub.rects[r]->ass) continue;
        // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
        std::string line = sub.rects[r]->ass;
        size_t pos = 0;
        // Eight fields stand in front of the text, so after eight rounds pos is just behind the
        // eighth comma. Commas in the text itself are left alone.
        for (int comma = 0; comma < 8 && pos != std::string::npos; ++comma) pos = line.find(',', pos) + 1;
        text += line.substr(pos);
      }
      events.push_back({start, end, Plain(text)});
      // Releases the rectangles the decoder allocated; their text has been copied by now.
      avsubtitle_free(&sub);
    }
    // The same packet is used for each read, so its data has to be released before the next one.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return events;
}

// Reads the file with libass's own parser, without a renderer. A file it cannot read gives an
// empty list, and the track is freed before its library.
std::vector<Event> LibassEvents(const std::string& path) {
  std::vector<Event> events;
  ASS_Library* library = ass_library_init();
  ASS_Track* track = ass_read_file(library, const_cast<char*>(path.c_str()), const_cast<char*>("UTF-8"));
  if (track) {
    for (int i = 0; i < track->n_events; ++i) {
      const ASS_Event& e = track->events[i];
      // libass stores a start and a duration in milliseconds; their sum is the end.
      events.push_back({e.Start, e.Start + e.Duration, Plain(e.Text ? e.Text : "")});
    }
    ass_free_track(track);
  }
  ass_library_done(library);
  return events;
}

// Hundreds of cues: several lines, italics, accents and CJK, past an hour.
struct Generated {
  long long startMs, endMs;
  std::vector<std::string> lines;
};
std::vector<Generated> GenerateCues() {
  // The seed is fixed and the output of mt19937 is defined by the standard, so each test gets the
  // same cues on each run. Taking remainders keeps it so, since the standard distributions may
  // differ between libraries.
  std::mt19937 rng(16);
  const char* words[] = {"alpha", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\x80\xE4\xBA\x8C", "zeta", "\xD0\xB4\xD0\xB0", "42"};
  std::vector<Generated> cues;
  long long t = 500;
  for (int i = 0; i < 300; ++i) {
    Generated g;
    // Starts rise by 2000 to 25999 ms, so file order is also time order. At about 14 s on average,
    // 300 cues reach some 70 minutes. A cue lasts 500 to 4499 ms and may therefore overlap the
    // next one.
    t += 2000 + static_cast<long long>(rng() % 24000);
    g.startMs = t;
    g.endMs = t + 500 + static_cast<long long>(rng() % 4000);
    const int lines = 1 + static_cast<int>(rng() % 3);
    for (int l = 0; l < lines; ++l) {
      // The number of the cue in each line makes a swapped or merged cue show up in the
      // comparison.
      std::string line = std::string("cue ") + std::to_string(i);
      for (int w = 0; w < 3; ++w) line += std::string(" ") + words[rng() % 6];
      g.lines.push_back(line);
    }
    cues.push_back(g);
  }
  return cues;
}

// Three digits give the SubRip and WebVTT form with padded hours, two give the SubStation form:
// 3723004 ms is 01:02:03,004 or 1:02:03.00. Hundredths are cut, not rounded.
std::string Clock(long long ms, char fractionSeparator, int fractionDigits) {
  char buffer[64];
  const long long fraction = fractionDigits == 3 ? ms % 1000 : (ms % 1000) / 10;
  std::snprintf(buffer, sizeof(buffer),
                fractionDigits == 3 ? "%02lld:%02lld:%02lld%c%03lld" : "%lld:%02lld:%02lld%c%02lld", ms / 3600000,
                ms / 60000 % 60, ms / 1000 % 60, fractionSeparator, fraction);
  return buffer;
}

class Oracle : public SubtitleFileTest {};

TEST_F(Oracle, SubRipReadsAsLibavformatReadsIt) {
  std::string srt;
  std::vector<Generated> cues = GenerateCues();
  for (size_t i = 0; i < cues.size(); ++i) {
    srt += std::to_string(i + 1) + "\r\n" + Clock(cues[i].startMs, ',', 3) + " --> " + Clock(cues[i].endMs, ',', 3) +
           "\r\n";
    // The second line of a cue is set in italics, so markup is covered as well; Plain takes it out
    // on both sides.
    for (size_t l = 0; l < cues[i].lines.size(); ++l)
      srt += (l == 1 ? "<i>" + cues[i].lines[l] + "</i>" : cues[i].lines[l]) + "\r\n";
    srt += "\r\n";
  }
  const CString path = Write("cues.srt", srt);
  const std::vector<Event> ours = OurEvents(path);
  const std::vector<Event> theirs = LibavEvents((dir / "cues.srt").string());
  ASSERT_EQ(cues.size(), ours.size());
  // Proves that the generated times do pass one hour, so the hours field is really tested. The
  // size check before it guarantees that there is a last event.
  EXPECT_GT(ours.back().endMs, 3600000);
  EXPECT_EQ(theirs, ours);
}

TEST_F(Oracle, WebVttReadsAsLibavformatReadsIt) {
  std::string vtt = "WEBVTT\n\n";
  std::vector<Generated> cues = GenerateCues();
  for (size_t i = 0; i < cues.size(); ++i) {
    // Each third cue has a setting after its end time, which must change neither the time nor the
    // text.
    vtt += std::to_string(i + 1) + "\n" + Clock(cues[i].startMs, '.', 3) + " --> " + Clock(cues[i].endMs, '.', 3) +
           (i % 3 == 0 ? " align:start\n" : "\n");
    for (size_t l = 0; l < cues[i].lines.size(); ++l)
      vtt += (l == 1 ? "<i>" + cues[i].lines[l] + "</i>" : cues[i].lines[l]) + "\n";
    vtt += "\n";
  }
  const CString path = Write("cues.vtt", vtt);
  const std::vector<Event> ours = OurEvents(path);
  ASSERT_EQ(cues.size(), ours.size());
  EXPECT_EQ(LibavEvents((dir / "cues.vtt").string()), ours);
}

TEST_F(Oracle, AdvancedSubStationReadsAsLibavformatAndLibassReadIt) {
  std::string ass =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n"
      "Style: Default,DejaVu Sans,48,&H00FFFFFF,&H0000FFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,"
      "10,1\n\n[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  std::vector<Generated> cues = GenerateCues();
  for (auto& c : cues) {  // whole hundredths, as the format writes them
    c.startMs -= c.startMs % 10;
    c.endMs -= c.endMs % 10;
    std::string text;
    // Lines after the first are joined by \N and wrapped in italic overrides, so two lines a and b
    // are written a\N{\i1}b{\i0} and Plain turns them back into a and b with a line feed between.
    for (size_t l = 0; l < c.lines.size(); ++l) text += (l ? "\\N{\\i1}" : "") + c.lines[l] + (l ? "{\\i0}" : "");
    ass += "Dialogue: 0," + Clock(c.startMs, '.', 2) + "," + Clock(c.endMs, '.', 2) + ",Default,,0,0,0,," + text + "\n";
  }
  const CString path = Write("cues.ass", ass);
  const std::vector<Event> ours = OurEvents(path);
  ASSERT_EQ(cues.size(), ours.size());
  EXPECT_EQ(LibassEvents((dir / "cues.ass").string()), ours);
  EXPECT_EQ(LibavEvents((dir / "cues.ass").string()), ours);
}

}  // namespace
