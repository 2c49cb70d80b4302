// Writes Blu-ray .mpls playlists laid out as players and muxers expect them,
// for the playlist reader's tests and the fuzzing seeds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace qmv::testing::mpls {

constexpr DWORD kTicksPerMinute = 45000 * 60;

struct StreamSpec {
  USHORT pid;
  BYTE coding;
  BYTE attribute;  // video format and rate, or audio presentation and rate
  const char* language = "";
};

struct ItemSpec {
  std::string clip = "00001";
  DWORD in = 0;
  DWORD out = kTicksPerMinute;
  std::vector<StreamSpec> video;
  std::vector<StreamSpec> audio;
  std::vector<StreamSpec> subtitles;
  int angles = 0;  // multi-angle when above 0
  std::string codec = "M2TS";
};

struct Bytes {
  std::vector<BYTE> b;
  void U8(unsigned v) { b.push_back(static_cast<BYTE>(v)); }
  void U16(unsigned v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(DWORD v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Text(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
  void Zeros(size_t n) { b.insert(b.end(), n, 0); }
  void Patch32(size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (24 - 8 * i));
  }
  void Patch16(size_t at, unsigned v) {
    b[at] = static_cast<BYTE>(v >> 8);
    b[at + 1] = static_cast<BYTE>(v);
  }
};

inline void StreamEntry(Bytes& out, const StreamSpec& s) {
  out.U8(9);  // reference: type 1, PID, six reserved bytes
  out.U8(1);
  out.U16(s.pid);
  out.Zeros(6);
  out.U8(5);
  out.U8(s.coding);
  std::string language = s.language;
  language.resize(3, '\0');
  if (s.coding == 0x90 || s.coding == 0x91) {
    out.Text(language);
    out.U8(0);
  } else {
    out.U8(s.attribute);
    out.Text(language);
  }
}

// A playlist laid out as players and muxers expect it: header, application
// information, the play list, and an empty mark list.
inline std::vector<BYTE> BuildMpls(const std::vector<ItemSpec>& items, const std::string& version = "0200",
                            size_t padding = 0) {
  Bytes out;
  out.Text("MPLS");
  out.Text(version);
  out.U32(0);  // play list start, patched below
  out.U32(0);  // mark list start, patched below
  out.U32(0);  // no extension data
  out.Zeros(20);
  out.U32(14);  // application information
  out.U8(0);
  out.U8(1);  // sequential playback
  out.Zeros(2 + 8 + 2);
  out.Patch32(8, static_cast<DWORD>(out.b.size()));
  size_t listStart = out.b.size();
  out.U32(0);
  out.U16(0);
  out.U16(static_cast<unsigned>(items.size()));
  out.U16(0);
  for (const ItemSpec& item : items) {
    size_t itemStart = out.b.size();
    out.U16(0);
    out.Text(item.clip);
    out.Text(item.codec);
    out.U8(0);
    out.U8((item.angles > 0 ? 0x10 : 0) | 1);
    out.U8(0);
    out.U32(item.in);
    out.U32(item.out);
    out.Zeros(8 + 4);
    if (item.angles > 0) {
      out.U8(item.angles);
      out.U8(0);
      for (int a = 1; a < item.angles; ++a) {
        out.Text(item.clip);
        out.Text("M2TS");
        out.U8(0);
      }
    }
    size_t tableStart = out.b.size();
    out.U16(0);
    out.U16(0);
    out.U8(static_cast<unsigned>(item.video.size()));
    out.U8(static_cast<unsigned>(item.audio.size()));
    out.U8(static_cast<unsigned>(item.subtitles.size()));
    out.Zeros(4 + 5);
    for (const auto* group : {&item.video, &item.audio, &item.subtitles})
      for (const StreamSpec& s : *group) StreamEntry(out, s);
    out.Patch16(tableStart, static_cast<unsigned>(out.b.size() - tableStart - 2));
    out.Patch16(itemStart, static_cast<unsigned>(out.b.size() - itemStart - 2));
  }
  out.Patch32(listStart, static_cast<DWORD>(out.b.size() - listStart - 4));
  out.Patch32(12, static_cast<DWORD>(out.b.size()));
  out.U32(2);
  out.U16(0);
  out.Zeros(padding);
  return out.b;
}

}  // namespace qmv::testing::mpls
