// CUE sheets come beside downloaded albums: the input is read as a playlist
// (one entry per FILE) and as an album (one record per track), and each
// line through the FILE-line reader.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "panels/playlist/CueSheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qmv::fuzz::WriteInputFile("in.cue", data, size);
  const CString sheet(qmv::fuzz::WidePath(path).c_str());
  std::vector<CPlaylistItem> entries;
  const bool read = ReadCueSheetEntries(sheet, entries);
  // The return value and the list must agree: true exactly when at least one entry was read.
  if (read != !entries.empty()) abort();
  // Each entry holds one file, and its cue_index equals its place in the list, counted from 0.
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].hasCue || entries[i].cue_index != static_cast<int>(i) || entries[i].fileNames.size() != 1) abort();

  const CString text = ReadCueSheetText(sheet);
  const std::vector<CueAlbumTrack> tracks = ReadCueAlbumTracks(text);
  if (tracks.size() > 10000) abort();
  for (const CueAlbumTrack& track : tracks) {
    if (track.trackNumber < 1 || track.trackNumber > 9999 || track.fileIndex < 0 || track.start < 0) abort();
    // Looking up a track's own start must find some track; 0 is the answer for none, which no
    // track number can be, as they start at 1.
    if (FindCueTrackAt(tracks, track.fileIndex, track.start) == 0) abort();
    ParseLeadingTrackNumber(track.label);
  }
  // Only the line feed splits, so a CRLF line keeps its carriage return. A last line without a
  // line feed runs to the text's end, and begin = end + 1 then ends the loop.
  for (int begin = 0; begin < text.GetLength();) {
    int end = text.Find(L'\n', begin);
    if (end < 0) end = text.GetLength();
    CString name;
    if (ParseCueFileLine(text.Mid(begin, end - begin), name) && name.IsEmpty()) abort();
    int64_t start = 0;
    ParseCueTime(text.Mid(begin, end - begin), start);
    begin = end + 1;
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // The second seed splits its literal after \xBF because the F of FILE would otherwise be read as
  // another hex digit. Track 9999 sits on the limit checked above, 10000 just past it.
  return {"PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"a b.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
          "    INDEX 00 00:00:00\n    INDEX 01 00:02:37\n  TRACK 02 AUDIO\n    PERFORMER x\n    INDEX 01 03:15:200\n",
          "\xEF\xBB\xBF" "FILE one.wav WAVE\r\nTRACK 1 AUDIO\r\nINDEX 01 100000:59:74\r\nFILE \"d.bin\" BINARY\r\n"
          "FILE two.mp3 MP3\r\ntrack 9999 audio\r\nindex 01 0:0:999\r\nTRACK\r\nTITLE\r\nPERFORMER\r\n",
          "FILE \"x.wav\" WAVE\nTRACKAUDIO\nTRACK AUDIO\nTRACK 10000 AUDIO\nINDEX 01 1:2:3\nFILE \"unclosed WAVE\n"};
}
