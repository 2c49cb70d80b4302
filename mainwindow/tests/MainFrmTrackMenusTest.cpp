// The main window's track and filter popups on the real frame: opening a
// menu fills "&Audio Track" and "&Filters" from the graph that plays, the
// items are read back as a user sees them, and choosing one switches the
// stream it names. Files are WAV tones and a Matroska file with two audio
// languages made by ffmpeg.
#include <cstdlib>

#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/process/globalmem.h"

namespace {

using namespace menus_test;
using qmv::testing::PumpUntil;

std::wstring ClipboardText() {
  std::wstring text;
  if (!::OpenClipboard(nullptr)) return L"<clipboard closed>";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = chars;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

class MainFrmTrackMenusTest : public MainFrmMenusTest {
 protected:
  // Two seconds of audio in two streams, English first and Japanese second.
  CStringW TwoLanguages() {
    const fs::path file = m_folder / "two.mkv";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=f=440:d=2:sample_rate=48000 "
        "-f lavfi -i sine=f=880:d=2:sample_rate=48000 -map 0 -map 1 -c:a aac -ac 2 "
        "-metadata:s:a:0 language=eng -metadata:s:a:1 language=jpn '" +
        file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return CStringW(file.wstring().c_str());
  }
  void OpenFile(const CStringW& file) {
    Add(file);
    m_playlist->EnsureCurrent();
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->GetLoadState() == MediaLoadState::Loaded || m_frame->GetLoadState() == MediaLoadState::Closed;
    }));
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << CStringA(m_frame->GetLastErrorText()).GetString();
  }
};

TEST_F(MainFrmTrackMenusTest, WithNothingOpenThePopupsAreEmptyAndTheClipboardSaysSo) {
  HMENU audio = Hung(ID_AUDIOS);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(::GetMenuItemCount(audio), 0);
  EXPECT_TRUE(Greyed(::GetSubMenu(Bar(), 2), ID_AUDIOS));
  Command(ID_FILTERS_COPY_LIST);
  EXPECT_EQ(ClipboardText(), L"Filters currently loaded:\r\n  (no active filter graph)\r\n");
}

TEST_F(MainFrmTrackMenusTest, TheAudioSwitchersStreamsAreListedAfterItsOptions) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  HMENU audio = Hung(ID_AUDIOS);
  ASSERT_NE(audio, nullptr);
  const std::vector<std::wstring> texts = Texts(audio);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], L"&Options...");
  EXPECT_EQ(texts[1], L"-");
  EXPECT_EQ(::GetMenuItemID(audio, 2), ID_AUDIO_SUBITEM_FIRST + 1);
  EXPECT_TRUE(RadioAt(audio, 2)) << "the one stream plays";
  EXPECT_FALSE(Greyed(::GetSubMenu(Bar(), 2), ID_AUDIOS));
}

TEST_F(MainFrmTrackMenusTest, TheFiltersPopupListsTheGraphAndCopiesIt) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  HMENU filters = Hung(ID_FILTERS);
  ASSERT_NE(filters, nullptr);
  ASSERT_GE(::GetMenuItemCount(filters), 3);
  EXPECT_EQ(ItemText(filters, 0), L"&Copy filters list to clipboard");
  EXPECT_EQ(::GetMenuItemID(filters, 0), ID_FILTERS_COPY_LIST);
  EXPECT_TRUE(IsSeparator(filters, 1));

  // The audio switcher selects streams: a submenu of its pages and its stream.
  const int switcher = FindItem(filters, L"Audio Switcher");
  ASSERT_GE(switcher, 2);
  HMENU sub = ::GetSubMenu(filters, switcher);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(ItemText(sub, 0), L"&Properties...");
  EXPECT_GE(::GetMenuItemID(sub, 0), ID_FILTERS_PROPERTIES_FIRST);
  EXPECT_TRUE(IsSeparator(sub, 1));
  ASSERT_EQ(::GetMenuItemCount(sub), 3);
  const UINT stream = ::GetMenuItemID(sub, 2);
  EXPECT_GE(stream, ID_FILTERS_STREAMS_FIRST);
  EXPECT_LE(stream, ID_FILTERS_STREAMS_LAST);

  // The clipboard gets one line per filter of the menu, in the same order.
  Command(ID_FILTERS_COPY_LIST);
  const std::wstring copied = ClipboardText();
  std::wstring expected = L"Filters currently loaded:\r\n";
  for (int i = 2; i < ::GetMenuItemCount(filters); ++i) expected += L"  - " + ItemText(filters, i) + L"\r\n";
  EXPECT_EQ(copied, expected);

  // Opening the menu again lists the same, not twice as much.
  const int count = ::GetMenuItemCount(filters);
  EXPECT_EQ(::GetMenuItemCount(Hung(ID_FILTERS)), count);
}

TEST_F(MainFrmTrackMenusTest, ChoosingAnAudioStreamPlaysIt) {
  ASSERT_NO_FATAL_FAILURE(OpenFile(TwoLanguages()));
  HMENU audio = Hung(ID_AUDIOS);
  ASSERT_NE(audio, nullptr);
  const std::vector<std::wstring> texts = Texts(audio);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[2].find(L"eng"), std::wstring::npos) << std::string(texts[2].begin(), texts[2].end());
  EXPECT_NE(texts[3].find(L"jpn"), std::wstring::npos);
  EXPECT_TRUE(RadioAt(audio, 2));
  EXPECT_EQ(m_frame->CurrentAudioTrackIndex(), 0);

  Command(::GetMenuItemID(audio, 3));
  EXPECT_EQ(m_frame->CurrentAudioTrackIndex(), 1);
  EXPECT_EQ(m_frame->m_statusInputs.audioLanguage, L"jpn");
  audio = Hung(ID_AUDIOS);
  EXPECT_TRUE(RadioAt(audio, 3)) << "the menu follows";
  EXPECT_FALSE(RadioAt(audio, 2));

  // An id past the streams changes nothing.
  Command(ID_AUDIO_SUBITEM_FIRST + 9);
  EXPECT_EQ(m_frame->CurrentAudioTrackIndex(), 1);
}

TEST_F(MainFrmTrackMenusTest, TheSplittersStreamsInTheFiltersPopupSwitchTheTrack) {
  ASSERT_NO_FATAL_FAILURE(OpenFile(TwoLanguages()));
  HMENU filters = Hung(ID_FILTERS);
  ASSERT_NE(filters, nullptr);
  // The splitter's submenu: its pages, a separator, then its two audio streams.
  HMENU splitter = nullptr;
  int english = -1, japanese = -1;
  std::wstring seen;
  for (int i = 2; i < ::GetMenuItemCount(filters); ++i) {
    HMENU sub = ::GetSubMenu(filters, i);
    if (!sub || ItemText(filters, i) == L"Audio Switcher") continue;
    for (int k = 0; k < ::GetMenuItemCount(sub); ++k) {
      const std::wstring text = ItemText(sub, k);
      seen += ItemText(filters, i) + L": " + text + L"; ";
      const UINT id = ::GetMenuItemID(sub, k);
      if (id < ID_FILTERS_STREAMS_FIRST || id > ID_FILTERS_STREAMS_LAST) continue;
      if (text.find(L"eng") != std::wstring::npos || text.find(L"English") != std::wstring::npos) english = k;
      if (text.find(L"jpn") != std::wstring::npos || text.find(L"Japanese") != std::wstring::npos) japanese = k;
      splitter = sub;
    }
  }
  ASSERT_NE(splitter, nullptr) << std::string(seen.begin(), seen.end());
  ASSERT_GE(english, 0) << std::string(seen.begin(), seen.end());
  ASSERT_GE(japanese, 0);
  EXPECT_TRUE(RadioAt(splitter, english)) << "the stream playing";

  Command(::GetMenuItemID(splitter, japanese));
  EXPECT_EQ(m_frame->CurrentAudioTrackIndex(), 1);
  EXPECT_EQ(m_frame->m_statusInputs.audioLanguage, L"jpn");
}

}  // namespace
