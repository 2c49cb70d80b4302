// A file in the media history: listed newest first as it opens, opened
// where it was left when the settings keep places (from its start again once
// it was played to its end or left near it), and its A-B repeat marks set,
// kept with it and cleared.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/MediaHistory.h"
#include "playback/tests/FrameTestSupport.h"

namespace {

using namespace playback_test;

constexpr REFERENCE_TIME kSecond = 10000000;

class FileHistoryTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    m_app.m_pSettings->KeepHistory = true;
    m_app.m_pSettings->RememberFilePos = true;
    m_app.m_pSettings->RememberPosForLongerThan = 0;
  }
  // Ten seconds of a quiet ramp.
  CStringW Long(const std::string& name) {
    return WriteWav(name, 10 * 48000, [](int i, int) { return static_cast<short>(i % 200); });
  }
  void OpenPaused(const CStringW& file) {
    m_playlist->Clear();
    Add(file);
    m_playlist->EnsureCurrent();
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
    DrainMessages();
  }
  void Close() {
    m_frame->CloseMediaOrPostpone(false, false);
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Closed; }));
  }
  MediaHistoryEntry EntryOf(const CStringW& file) {
    CMediaHistoryList& history = m_app.m_pSettings->m_mediaHistory;
    std::lock_guard guard(history.Lock());
    MediaHistoryEntry entry;
    EXPECT_TRUE(history.GetEntryForFile(CString(file), entry)) << "in the history";
    return entry;
  }
  std::vector<CStringW> Listed() {
    CMediaHistoryList& history = m_app.m_pSettings->m_mediaHistory;
    std::lock_guard guard(history.Lock());
    std::vector<CStringW> names;
    for (const MediaHistoryEntry& entry : history.entries) names.emplace_back(entry.fileNames.at(0));
    return names;
  }
};

TEST_F(FileHistoryTest, OpenedFilesAreListedNewestFirstOnlyWhileHistoryIsKept) {
  const CStringW a = Long("a.wav"), b = Long("b.wav"), c = Long("c.wav");
  for (const CStringW& file : {a, b, a}) {
    OpenPaused(file);
    Close();
  }
  EXPECT_EQ(Listed(), (std::vector<CStringW>{a, b})) << "each file once, the last opened first";
  m_app.m_pSettings->KeepHistory = false;
  OpenPaused(c);
  Close();
  EXPECT_EQ(Listed(), (std::vector<CStringW>{a, b}));
}

// The files opened with the first (a dub) go into the recent dubs the Open
// dialog offers, newest first, also when they are opened again; never
// without history, and the first file never.
TEST_F(FileHistoryTest, FilesOpenedWithTheFirstAreListedAsRecentDubs) {
  const CStringW film = Long("film.wav"), dub1 = Long("dub1.wav"), dub2 = Long("dub2.wav");
  const auto open = [&](std::vector<CStringW> files) {
    m_playlist->Clear();
    FramePlaylistEntry entry;
    entry.fileNames = std::move(files);
    m_playlist->Append(entry);
    m_playlist->EnsureCurrent();
    m_app.m_pSettings->commandLineFlags |= CLF_OPEN;
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }))
        << CStringA(m_frame->GetLastErrorText()).GetString();
    Close();
  };
  // As the Open dialog reads them, by their names alone (the list keeps
  // full Windows paths).
  const auto dubs = [&] {
    CRecentFileAndURLList& list = m_app.m_pSettings->MRUDub;
    list.ReadList();
    std::vector<std::wstring> names;
    for (int i = 0; i < list.GetSize() && !list[i].IsEmpty(); ++i) {
      const CStringW name(list[i]);
      names.emplace_back(name.Mid(name.ReverseFind(L'\\') + 1).GetString());
    }
    return names;
  };
  const std::vector<std::wstring> listed = {L"dub1.wav", L"dub2.wav"};
  open({film, dub1});
  open({film, dub2, dub1});
  EXPECT_EQ(dubs(), listed) << "each once, the last added first";
  open({film});
  EXPECT_EQ(dubs(), listed) << "a file alone is no dub";
  m_app.m_pSettings->KeepHistory = false;
  open({dub1, film});
  EXPECT_EQ(dubs(), listed);
}

TEST_F(FileHistoryTest, AFileOpensWhereItWasLeftUnlessItWasNearItsEnd) {
  const CStringW file = Long("film.wav");
  struct Case {
    REFERENCE_TIME left;     // where it is closed
    REFERENCE_TIME stored;   // in its history entry
    bool remember;
  };
  const Case cases[] = {
      {3 * kSecond, 3 * kSecond, true},
      {5 * kSecond, 5 * kSecond, true},  // 5 s before the end
      {5 * kSecond + 1000000, 0, true},  // less than that
      {8 * kSecond, 0, true},
      {0, 0, true},
      {3 * kSecond, 0, false},  // places not kept: it opens at its start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left << (c.remember ? " kept" : " not kept"));
    m_app.m_pSettings->RememberFilePos = c.remember;
    OpenPaused(file);
    EXPECT_EQ(m_frame->GetPlaybackPosition(), 0) << "a fresh entry, or one left at its start";
    m_frame->SeekToPosition(c.left, false);
    Close();
    if (c.remember) EXPECT_EQ(EntryOf(file).filePosition, c.stored);
    OpenPaused(file);
    EXPECT_EQ(m_frame->GetPlaybackPosition(), c.remember ? c.stored : 0);
    // Back to the start for the next case.
    m_frame->SeekToPosition(0, false);
    Close();
  }
}

TEST_F(FileHistoryTest, PlayedToItsEndAFileStartsFromItsBeginningNextTime) {
  const CStringW file = Long("film.wav");
  OpenPaused(file);
  m_frame->SeekToPosition(4 * kSecond, false);
  Close();
  ASSERT_EQ(EntryOf(file).filePosition, 4 * kSecond);
  OpenPaused(file);
  ASSERT_EQ(m_frame->GetPlaybackPosition(), 4 * kSecond);
  m_frame->Play();
  ASSERT_TRUE(PumpUntil([&] { return m_frame->EndOfStreamReached(); }));
  EXPECT_EQ(EntryOf(file).filePosition, 0);
  Close();
  OpenPaused(file);
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 0);
}

TEST_F(FileHistoryTest, TheRepeatMarksAreSetKeptWithTheFileAndCleared) {
  const CStringW file = Long("film.wav");
  OpenPaused(file);
  const auto mark = [&](REFERENCE_TIME at, UINT command) {
    m_frame->SeekToPosition(at, false);
    m_frame->SendMessage(WM_COMMAND, command);
  };
  const auto marks = [&] {
    return std::vector<REFERENCE_TIME>{m_frame->GetABRepeat().positionA, m_frame->GetABRepeat().positionB};
  };
  mark(2 * kSecond, 33454);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{2 * kSecond, 0}));
  mark(2 * kSecond + 3000000, 33455);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{2 * kSecond, 0})) << "B less than half a second after A";
  mark(4 * kSecond, 33455);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{2 * kSecond, 4 * kSecond}));
  EXPECT_EQ(EntryOf(file).abRepeat.positionA, 2 * kSecond);
  EXPECT_EQ(EntryOf(file).abRepeat.positionB, 4 * kSecond);
  // A mark set once more is taken away (the seeks stay between the marks:
  // a seek outside them ends the repeat).
  mark(3 * kSecond, 33455);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{2 * kSecond, 0}));
  mark(6 * kSecond, 33455);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{2 * kSecond, 6 * kSecond}));
  mark(3 * kSecond, 33454);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{0, 6 * kSecond}));
  mark(3 * kSecond, 33454);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{3 * kSecond, 6 * kSecond}));

  // The file opens again with its marks, and Reset clears them for good.
  Close();
  OpenPaused(file);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{3 * kSecond, 6 * kSecond}));
  m_frame->SendMessage(WM_COMMAND, 33453);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{0, 0}));
  EXPECT_EQ(EntryOf(file).abRepeat.positionB, 0);
  Close();
  OpenPaused(file);
  EXPECT_EQ(marks(), (std::vector<REFERENCE_TIME>{0, 0}));
}

}  // namespace
