// Next and previous file with only the playing file in the playlist: the
// main window steps through the media files of its folder in natural order
// (wrapping only when asked) and through the members of a RAR archive.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filters/internal/rar/tests/RarTestWriter.h"
#include "playback/FolderNavigation.h"
#include "playback/tests/FrameTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace playback_test;

class FolderNavigationTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    m_app.m_pSettings->m_Formats.BuildTable(false);
    m_app.m_pSettings->UseSearchInFolder = true;
  }
  CStringW Tone(const std::string& name) {
    return WriteWav(name, 4800, [](int i, int) { return static_cast<short>(5000 * std::sin(0.07 * i)); });
  }
  void Touch(const std::string& name) { std::ofstream(m_folder / name) << "not media"; }
  CStringW Folder() const { return CStringW((m_folder.wstring() + L"/").c_str()); }

  // Opens `file` as the playlist's only entry and waits until it is loaded.
  void OpenOnly(const CStringW& file) {
    m_playlist->Clear();
    FramePlaylistEntry entry;
    entry.fileNames.push_back(file);
    m_playlist->Append(entry);
    m_playlist->EnsureCurrent();
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  }
  // Sends the next-file command and waits until `file` is the one loaded.
  bool NextFileOpens(const CStringW& file) {
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    m_frame->SendMessage(WM_COMMAND, ID_NAVIGATE_SKIPFORWARDFILE);
    return PumpUntil(
        [&] { return m_frame->GetLoadState() == MediaLoadState::Loaded && m_frame->GetCurrentFileName() == file; });
  }
  std::vector<CStringW> PlaylistFiles() const {
    std::vector<CStringW> files;
    for (const auto& entry : m_playlist->Entries()) files.push_back(entry.fileNames.front());
    return files;
  }
};

TEST_F(FolderNavigationTest, TheFolderIsListedInNaturalOrderWithoutPlaylistsOrUnknownFiles) {
  Tone("Track10.wav");
  Tone("track2.wav");
  Touch("list.m3u");
  Touch("notes.qqq");
  Touch("cover.png");
  playback::FolderFileSet files;
  ASSERT_TRUE(playback::CollectFolderMediaFiles(Folder() + L"*.*", files, false, nullptr, L".wav"));
  std::vector<CStringW> listed(files.begin(), files.end());
  // The picture counts only when the format table knows pictures; the order
  // of the two tracks is the point.
  std::erase(listed, Folder() + L"cover.png");
  EXPECT_EQ(listed, (std::vector<CStringW>{Folder() + L"track2.wav", Folder() + L"Track10.wav"}));

  // A picture steps only to pictures.
  files.clear();
  ASSERT_TRUE(playback::CollectFolderMediaFiles(Folder() + L"*.*", files, false, nullptr, L".png"));
  EXPECT_EQ(std::vector<CStringW>(files.begin(), files.end()), (std::vector<CStringW>{Folder() + L"cover.png"}));

  // A pattern without a folder lists nothing.
  EXPECT_FALSE(playback::CollectFolderMediaFiles(L"*.*", files, false, nullptr, L".wav"));
}

TEST_F(FolderNavigationTest, NextFileOpensTheFoldersNextFileAndStopsAtTheEndUnlessItWraps) {
  const CStringW first = Tone("track2.wav");
  const CStringW last = Tone("Track10.wav");
  Touch("list.m3u");
  OpenOnly(first);

  ASSERT_TRUE(NextFileOpens(last));
  EXPECT_EQ(PlaylistFiles(), std::vector<CStringW>{last}) << "the neighbour replaces the playlist";

  // At the last file without wrapping: nothing opens, and the user is told.
  m_frame->SendMessage(WM_COMMAND, ID_NAVIGATE_SKIPFORWARDFILE);
  DrainMessages();
  EXPECT_EQ(m_frame->GetCurrentFileName(), last);
  EXPECT_EQ(m_frame->GetStatusMessage().text, std::wstring(L"The last file of the folder is already loaded."));

  m_app.m_pSettings->LoopFolderOnPlayNextFile = true;
  EXPECT_TRUE(NextFileOpens(first)) << "wraps to the first file";

  // Previous from the first file: nothing without wrapping, the last one with it.
  EXPECT_FALSE(m_frame->OpenNextFileInFolder(false, false));
  EXPECT_EQ(PlaylistFiles(), std::vector<CStringW>{first}) << "the playlist is left alone";
  EXPECT_TRUE(m_frame->OpenNextFileInFolder(false, true));
  EXPECT_EQ(PlaylistFiles(), std::vector<CStringW>{last});
}

TEST_F(FolderNavigationTest, TheMembersOfAnArchiveAreSteppedThrough) {
  rartest::Volume volume;
  for (const char* name : {"one.wav", "two.wav"}) {
    const CStringW wav = Tone(name);
    std::ifstream in(fs::path(wav.GetString()), std::ios::binary);
    rartest::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    volume.members.push_back({name, bytes, bytes.size()});
  }
  const fs::path archive = m_folder / "sounds.rar";
  rartest::Write(archive, rartest::Rar4(volume));

  auto request = std::make_unique<OpenFileData>();
  request->fileNames.push_back(archive.wstring().c_str());
  request->archiveMember = L"one.wav";
  m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
  m_frame->OpenMediaOrPostpone(std::move(request));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));

  EXPECT_FALSE(m_frame->OpenNextEntryInArchive(false)) << "the first member has no previous one";
  m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
  ASSERT_TRUE(m_frame->OpenNextEntryInArchive(true));
  ASSERT_TRUE(PumpUntil([&] {
    const auto* open = dynamic_cast<const OpenFileData*>(m_frame->GetLastOpenRequest());
    return m_frame->GetLoadState() == MediaLoadState::Loaded && open && open->archiveMember == L"two.wav";
  }));
  EXPECT_FALSE(m_frame->OpenNextEntryInArchive(true)) << "the last member has no next one";
}

}  // namespace
