// The picture commands of the real main window: Save Image writes the frame
// on screen in the format chosen in the save dialog (answered by the answer
// script), the automatic one straight into the snapshot folder, the
// thumbnail sheet lays the film's frames out in a grid under a header, Open
// Directory makes a folder the playlist, the playlist's Save As writes in
// the encoding chosen in its dialog, and Save Subtitles writes the subtitle
// shown in the format, encoding and delay chosen in its dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "app/Edition.h"
#include "mainwindow/tests/VideoFrameFixture.h"
#include "panels/OSD.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/gdiplus/gdiplus.h"
#include "subtitles/bitmap/TextPassThruFilter.h"

namespace {

using namespace video_frame_test;

// What an update handler says of a command.
struct CommandState : CCmdUI {
  bool enabled = false;
  void Enable(BOOL on) override { enabled = on != FALSE; }
};

class SnapshotCommandsTest : public FrameFixture {
 protected:
  void SetUp() override { ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_gdiplus, &m_gdiplusInput, nullptr)); }
  void TearDown() override {
    unsetenv("QMV_ANSWERS");
    FrameFixture::TearDown();
    Gdiplus::GdiplusShutdown(m_gdiplus);
  }
  void Answer(const std::string& rules) { setenv("QMV_ANSWERS", rules.c_str(), 1); }
  void Command(UINT id) { m_frame->SendMessageW(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  bool Enabled(UINT id) {
    CommandState state;
    state.m_nID = id;
    m_frame->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    return state.enabled;
  }
  std::wstring Osd() { return std::wstring(m_frame->GetOsd()->GetMessageText().GetString()); }
  // The path as the player writes it: drive Z: is the POSIX root.
  static std::wstring WinPath(const fs::path& path) {
    std::wstring text = L"Z:" + path.wstring();
    for (auto& c : text)
      if (c == L'/') c = L'\\';
    return text;
  }
  std::set<std::string> Files(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) names.insert(entry.path().filename().string());
    return names;
  }
  std::string Head(const fs::path& file, size_t bytes) {
    std::ifstream in(file, std::ios::binary);
    std::string head(bytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(bytes));
    return head;
  }
  std::unique_ptr<Gdiplus::Bitmap> Picture(const fs::path& file) {
    return std::unique_ptr<Gdiplus::Bitmap>(Gdiplus::Bitmap::FromFile(file.wstring().c_str()));
  }
  static std::uint32_t Pixel(Gdiplus::Bitmap& picture, int x, int y) {
    Gdiplus::Color color;
    EXPECT_EQ(Gdiplus::Ok, picture.GetPixel(x, y, &color));
    return (std::uint32_t{color.GetR()} << 16) | (std::uint32_t{color.GetG()} << 8) | color.GetB();
  }
  // Opens the film paused and waits until its first picture is the one the
  // presenter shows.
  fs::path OpenClip() {
    const fs::path clip = m_folder / "clip.mkv";
    EXPECT_TRUE(MakeRedOverBlue(clip, 320, 240, "libx264 -preset ultrafast"));
    OpenPaused(clip);
    EXPECT_TRUE(PumpUntil([&] {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_ALERTABLE);
      std::vector<BYTE> dib;
      CStringW error;
      if (FAILED(m_frame->GrabVideoImage(dib, error)) || dib.size() < 40 + 320 * 240 * 4) return false;
      std::uint32_t top = 0;  // bottom-up rows: row 180 from the bottom is in the red half
      std::memcpy(&top, dib.data() + 40 + (180 * 320 + 160) * 4, 4);
      return Near(top, {255, 0, 0}, 24);
    }));
    return clip;
  }
  fs::path Shots() {
    const fs::path shots = m_folder / "shots";
    fs::create_directories(shots);
    return shots;
  }

  ULONG_PTR m_gdiplus = 0;
  Gdiplus::GdiplusStartupInput m_gdiplusInput;
};

TEST_F(SnapshotCommandsTest, SaveImageWritesThePictureOnScreenInTheChosenFormat) {
  MakeFrame("snapshot-save", 11);
  CAppSettings& settings = *m_app.m_pSettings;
  settings.SnapshotKeepVideoExtension = false;
  settings.SnapshotExt = L".png";
  settings.SnapshotPath = L"";
  EXPECT_FALSE(Enabled(CMainFrame::kSaveImageCommand));  // nothing open
  OpenClip();
  EXPECT_TRUE(Enabled(CMainFrame::kSaveImageCommand));
  const fs::path shots = Shots();

  // The dialog proposes the film's name at its position; the user types a
  // name whose extension is no picture's, in capitals.
  Answer("save text=clip_snapshot_00.00.000.png -> " + (shots / "shot.MKV").string());
  Command(CMainFrame::kSaveImageCommand);
  ASSERT_EQ((std::set<std::string>{"shot.mkv.png"}), Files(shots)) << BoxesShown();
  EXPECT_EQ("\x89PNG", Head(shots / "shot.mkv.png", 4));
  auto picture = Picture(shots / "shot.mkv.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(320u, picture->GetWidth());
  EXPECT_EQ(240u, picture->GetHeight());
  EXPECT_TRUE(Near(Pixel(*picture, 160, 60), {255, 0, 0}, 24)) << Describe(Pixel(*picture, 160, 60));
  EXPECT_TRUE(Near(Pixel(*picture, 160, 180), {0, 0, 255}, 24)) << Describe(Pixel(*picture, 160, 180));
  EXPECT_EQ(Osd(), L"Image saved successfully");
  EXPECT_EQ(std::wstring(settings.SnapshotPath.GetString()), WinPath(shots));

  // JPEG with the quality typed in the dialog, which is kept for the next time.
  settings.SnapshotExt = L".jpg";
  Answer("save -> second {11060=55}");
  Command(CMainFrame::kSaveImageCommand);
  ASSERT_TRUE(fs::exists(shots / "second.jpg")) << BoxesShown();
  EXPECT_EQ("\xff\xd8\xff", Head(shots / "second.jpg", 3));
  EXPECT_EQ(settings.JpegQuality, 55);
  picture = Picture(shots / "second.jpg");
  ASSERT_TRUE(picture);
  EXPECT_TRUE(Near(Pixel(*picture, 160, 60), {255, 0, 0}, 40)) << Describe(Pixel(*picture, 160, 60));

  // Cancelled: nothing more is written.
  Answer("save -> cancel");
  Command(CMainFrame::kSaveImageCommand);
  EXPECT_EQ((std::set<std::string>{"shot.mkv.png", "second.jpg"}), Files(shots));

  // The automatic one writes into the snapshot folder without asking.
  settings.SnapshotExt = L".bmp";
  Answer("save -> cancel");
  const std::string before = BoxesShown();
  Command(CMainFrame::kSaveImageAutoCommand);
  ASSERT_TRUE(fs::exists(shots / "clip_snapshot_00.00.000.bmp")) << BoxesShown();
  EXPECT_EQ("BM", Head(shots / "clip_snapshot_00.00.000.bmp", 2));
  EXPECT_EQ(BoxesShown(), before);
}

TEST_F(SnapshotCommandsTest, TheSubtitlesOnScreenAreDrawnIntoTheSnapshotWhenAsked) {
  MakeFrame("snapshot-subtitles", 11);
  CAppSettings& settings = *m_app.m_pSettings;
  settings.SnapshotExt = L".png";
  OpenClip();
  const fs::path shots = Shots();
  settings.SnapshotPath = CString(WinPath(shots).c_str());
  const fs::path srt = m_folder / "clip.srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:10,000\nWWWWWWWW\n";
  SubtitleInput input;
  ASSERT_TRUE(m_frame->LoadSubtitleFile(CStringW(WinPath(srt).c_str()), &input));
  m_frame->SelectSubtitle(input);
  const auto lightPixels = [&](const fs::path& file) {
    auto picture = Picture(file);
    int light = 0;
    if (!picture) return -1;
    for (int y = 120; y < 240; ++y)
      for (int x = 0; x < 320; ++x)
        if (Near(Pixel(*picture, x, y), {255, 255, 255}, 60)) ++light;
    return light;
  };
  Answer("save -> without {14212=off}");
  Command(CMainFrame::kSaveImageCommand);
  EXPECT_FALSE(settings.SnapshotSubtitles);
  Answer("save -> with {14212=on}");
  Command(CMainFrame::kSaveImageCommand);
  EXPECT_TRUE(settings.SnapshotSubtitles);
  ASSERT_EQ((std::set<std::string>{"without.png", "with.png"}), Files(shots)) << BoxesShown();
  if (const char* keep = std::getenv("QMV_PNG_DIR"))
    fs::copy_file(shots / "with.png", fs::path(keep) / "snapshot-with-subtitles.png",
                  fs::copy_options::overwrite_existing);
  EXPECT_EQ(lightPixels(shots / "without.png"), 0);
  EXPECT_GT(lightPixels(shots / "with.png"), 200);
}

TEST_F(SnapshotCommandsTest, TheSubtitleShownIsSavedInTheFormatEncodingAndDelayChosen) {
  MakeFrame("save-subtitle", 11);
  CAppSettings& settings = *m_app.m_pSettings;
  settings.SubSaveExternalStyleFile = true;
  OpenClip();
  EXPECT_FALSE(Enabled(ID_FILE_SAVE_SUBTITLE));  // nothing of its own to save
  const fs::path srt = m_folder / "clip.srt";
  std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:02,000\nFirst\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond\n";
  SubtitleInput input;
  ASSERT_TRUE(m_frame->LoadSubtitleFile(CStringW(WinPath(srt).c_str()), &input));
  m_frame->SelectSubtitle(input);
  EXPECT_TRUE(Enabled(ID_FILE_SAVE_SUBTITLE));

  // The dialog proposes the film's name without its extension; the user
  // takes SubRip in UTF-16 LE, half a second later, without the style file.
  Answer("save text=*clip -> moved {11060=500, 11000=2, 11080=off}");
  Command(ID_FILE_SAVE_SUBTITLE);
  EXPECT_FALSE(settings.SubSaveExternalStyleFile);
  ASSERT_TRUE(fs::exists(m_folder / "moved.srt")) << BoxesShown();
  std::ifstream in(m_folder / "moved.srt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xff\xfe");
  std::string narrow;  // the UTF-16 text's ASCII
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) narrow.push_back(bytes[i]);
  EXPECT_NE(narrow.find("00:00:01,500 --> 00:00:02,500"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("00:00:03,500 --> 00:00:04,500"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("Second"), std::string::npos) << narrow;
  EXPECT_FALSE(fs::exists(m_folder / "moved.srt.style"));

  // Cancelled: nothing more is written.
  const std::set<std::string> before = Files(m_folder);
  Answer("save -> cancel");
  Command(ID_FILE_SAVE_SUBTITLE);
  EXPECT_EQ(Files(m_folder), before);
}

TEST_F(SnapshotCommandsTest, PicturesAreRefusedWhereTheyCannotBeTaken) {
  MakeFrame("snapshot-refused", 11);
  CAppSettings& settings = *m_app.m_pSettings;
  std::vector<BYTE> dib;
  CStringW error;
  EXPECT_EQ(m_frame->GrabVideoImage(dib, error), E_ABORT);
  EXPECT_TRUE(error.IsEmpty());
  EXPECT_FALSE(Enabled(CMainFrame::kSaveThumbnailsCommand));
  OpenClip();
  EXPECT_TRUE(Enabled(CMainFrame::kSaveThumbnailsCommand));
  // The Overlay Mixer gives no pictures: said before any dialog.
  settings.DSVidRen = 2;
  Answer("messagebox -> ok; save -> " + (m_folder / "never.png").string());
  Command(CMainFrame::kSaveImageCommand);
  Command(CMainFrame::kSaveThumbnailsCommand);
  EXPECT_FALSE(fs::exists(m_folder / "never.png"));
  const std::string boxes = BoxesShown();
  EXPECT_EQ(boxes.find("save\t"), std::string::npos) << boxes;
  size_t said = 0;
  for (size_t at = boxes.find("Overlay Mixer"); at != std::string::npos; at = boxes.find("Overlay Mixer", at + 1))
    ++said;
  EXPECT_EQ(said, 2u) << boxes;
}

TEST_F(SnapshotCommandsTest, TheThumbnailSheetHoldsTheFilmsFramesInItsGrid) {
  MakeFrame("snapshot-thumbnails", 11);
  CAppSettings& settings = *m_app.m_pSettings;
  settings.SnapshotKeepVideoExtension = false;
  settings.SnapshotExt = L".png";
  settings.ModernThemeMode = 1;
  settings.ThumbRows = 4;
  settings.ThumbCols = 4;
  settings.ThumbWidth = 1024;
  OpenClip();
  const fs::path shots = Shots();
  settings.SnapshotPath = CString(WinPath(shots).c_str());
  // One row typed as none, two columns, 1024 pixels.
  Answer("save text=*clip_thumbs.png -> sheet {11062=0, 11061=2, 11063=1024}");
  Command(CMainFrame::kSaveThumbnailsCommand);
  EXPECT_EQ(settings.ThumbRows, 1);
  EXPECT_EQ(settings.ThumbCols, 2);
  EXPECT_EQ(settings.ThumbWidth, 1024);
  ASSERT_TRUE(fs::exists(shots / "sheet.png")) << BoxesShown();
  EXPECT_EQ(Osd(), L"Thumbnails saved successfully");
  // QMV_PNG_DIR keeps the sheet for a look.
  if (const char* keep = std::getenv("QMV_PNG_DIR"))
    fs::copy_file(shots / "sheet.png", fs::path(keep) / "thumbnail-sheet.png", fs::copy_options::overwrite_existing);
  auto sheet = Picture(shots / "sheet.png");
  ASSERT_TRUE(sheet);
  // 1024 wide; the header 12 x 4 + 16 high over one row of 320 x 240 frames
  // shown 512 x 384.
  ASSERT_EQ(1024u, sheet->GetWidth());
  ASSERT_EQ(448u, sheet->GetHeight());
  // Two cells of 497 x 364 from (10, 74) and (517, 74): red over blue.
  for (int x : {10, 517}) {
    EXPECT_TRUE(Near(Pixel(*sheet, x + 240, 74 + 90), {255, 0, 0}, 40)) << x << Describe(Pixel(*sheet, x + 240, 164));
    EXPECT_TRUE(Near(Pixel(*sheet, x + 120, 74 + 270), {0, 0, 255}, 40)) << x << Describe(Pixel(*sheet, x + 120, 344));
  }
  // The light background's grey between the cells and below them.
  EXPECT_TRUE(Near(Pixel(*sheet, 512, 444), {243, 243, 243}, 6)) << Describe(Pixel(*sheet, 512, 444));
  // The film's facts are written in the header in black.
  int dark = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 500; ++x)
      if (Near(Pixel(*sheet, x, y), {0, 0, 0}, 80)) ++dark;
  EXPECT_GT(dark, 100);
  // The film is left paused where it was.
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
}

// The product name at the top right of the sheet is the edition's service
// name: QMV-ZUreda writes the core's shorter "QMV-KX", so its white letters
// begin further right than the main player's "QMV-SENQ".
TEST_F(SnapshotCommandsTest, TheThumbnailSheetsCornerNamesTheEditionsPlayerCore) {
  MakeFrame("snapshot-thumbnails-name", 11);
  CAppSettings& settings = *m_app.m_pSettings;
  settings.SnapshotKeepVideoExtension = false;
  settings.SnapshotExt = L".png";
  settings.ModernThemeMode = 1;
  OpenClip();
  const fs::path shots = Shots();
  settings.SnapshotPath = CString(WinPath(shots).c_str());
  struct EditionBack {
    ~EditionBack() { SelectEdition(MainEdition()); }
  } back;
  // The leftmost white column of the name, right of the film's facts, over
  // the light grey of the header.
  const auto nameStart = [&](const Edition& edition, const char* sheet) {
    SelectEdition(edition);
    Answer(std::string("save text=*clip_thumbs.png -> ") + sheet + " {11062=1, 11061=2, 11063=1024}");
    Command(CMainFrame::kSaveThumbnailsCommand);
    SelectEdition(MainEdition());
    if (const char* keep = std::getenv("QMV_PNG_DIR"))
      fs::copy_file(shots / (std::string(sheet) + ".png"),
                    fs::path(keep) / ("thumbnail-sheet-" + std::string(sheet) + ".png"),
                    fs::copy_options::overwrite_existing);
    auto picture = Picture(shots / (std::string(sheet) + ".png"));
    if (!picture) return -1;
    for (int x = 700; x < 1024; ++x)
      for (int y = 4; y < 60; ++y)
        if (Near(Pixel(*picture, x, y), {255, 255, 255}, 2)) return x;
    return -1;
  };
  const int main = nameStart(MainEdition(), "main");
  const int second = nameStart(SecondEdition(), "second");
  ASSERT_GT(main, 700) << BoxesShown();
  ASSERT_GT(second, 700) << BoxesShown();
  EXPECT_GT(second - main, 20) << main << " " << second;
}

TEST_F(SnapshotCommandsTest, OpenDirectoryMakesTheFolderAndTheFoldersBelowThePlaylist) {
  MakeFrame("open-directory", 11);
  // The media files of a folder are those of the player's file types.
  m_app.m_pSettings->m_Formats.BuildTable(false);
  const fs::path music = m_folder / "music";
  fs::create_directories(music / "b" / "c");
  const std::string wav = "-f lavfi -i sine=d=0.2 -c:a pcm_s16le";
  ASSERT_TRUE(MakeWithFfmpeg(wav, music / "top.wav"));
  ASSERT_TRUE(MakeWithFfmpeg(wav, music / "b" / "one.wav"));
  ASSERT_TRUE(MakeWithFfmpeg(wav, music / "b" / "c" / "two.wav"));
  CPlayerPlaylistBar* panel = m_frame->GetPlaylistBar();
  ASSERT_TRUE(panel && panel->GetSafeHwnd());
  const auto files = [&] {
    std::vector<std::wstring> names;
    for (int row = 0; row < panel->Core().GetCount(); ++row) {
      std::wstring name = panel->Core().GetRowLabel(row, 0).GetString();
      names.push_back(name.substr(name.find_last_of(L"\\/") + 1));
    }
    return names;
  };
  Answer("folder -> " + music.string());
  Command(ID_FILE_OPENDIRECTORY);
  EXPECT_EQ(files(), (std::vector<std::wstring>{L"top.wav", L"one.wav", L"two.wav"})) << BoxesShown();
  EXPECT_EQ(std::wstring(m_app.m_pSettings->LastFileOpenDirPath.GetString()), WinPath(music) + L"\\");
  // The box ticks again at every use; unticked, only the folder itself.
  Answer("folder -> " + music.string() + " {33210=off}");
  Command(ID_FILE_OPENDIRECTORY);
  EXPECT_EQ(files(), (std::vector<std::wstring>{L"top.wav"})) << BoxesShown();
  // The picker starts in the folder chosen last.
  EXPECT_NE(BoxesShown().find("Select Directory"), std::string::npos) << BoxesShown();
}

TEST_F(SnapshotCommandsTest, ThePlaylistIsSavedInTheEncodingChosenInItsDialog) {
  MakeFrame("playlist-save-as", 11);
  const fs::path music = m_folder / "music";
  fs::create_directories(music);
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i sine=d=0.2 -c:a pcm_s16le", music / "cafe.wav"));
  CPlayerPlaylistBar* panel = m_frame->GetPlaylistBar();
  ASSERT_TRUE(panel);
  panel->Append({CString(WinPath(music / "cafe.wav").c_str())}, true);
  ASSERT_EQ(panel->Core().GetCount(), 1);
  struct Case {
    const char* answer;
    const char* file;
    std::string head;
  } cases[] = {
      // The own format, "Automatic": UTF-8 with its mark.
      {"list", "list.qmvpl", "\xef\xbb\xbfQMVPLAYLIST"},
      // UTF-16 little-endian chosen by its item's text.
      {"wide {11000=\"Unicode (UTF-16 LE BOM)\"}", "wide.qmvpl", std::string("\xff\xfeQ\0M\0", 6)},
  };
  for (const Case& c : cases) {
    CString path;
    int filter = 0, encoding = -1;
    Answer(std::string("save -> ") + (music / c.answer).string());
    ASSERT_TRUE(m_frame->AskPlaylistSavePath(path, filter, encoding)) << c.answer << BoxesShown();
    ASSERT_TRUE(panel->SavePlaylistAs(path, filter, encoding)) << c.answer;
    EXPECT_EQ(Head(music / c.file, c.head.size()), c.head) << c.answer;
  }
  Answer("save -> cancel");
  CString path;
  int filter = 0, encoding = 0;
  EXPECT_FALSE(m_frame->AskPlaylistSavePath(path, filter, encoding));
}

}  // namespace
