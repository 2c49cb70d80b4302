// How the main window names what plays and describes its decoder, on the
// real frame playing a WAV tone.
#include "mainwindow/tests/MenusTestFixture.h"

namespace {

using namespace menus_test;

// The reported name and the found flag together pick the text, and the hardware flag comes back
// through the pointer. "d3d11 native" becomes "D3D11 Native", an unlisted name is passed through
// as it stands and still counts as hardware, while "avcodec", "msdk mvc" and a null name give
// "None". A null name with found false gives "None / Unknown".
TEST(MainFrmHardwareDecoder, TheStatisticsLineNamesTheDecoderInUse) {
  struct Case {
    const wchar_t* reported;
    bool found;
    const wchar_t* line;
    bool hardware;
  } cases[] = {
      {L"d3d11 native", true, L"H/W Decoder  : D3D11 Native", true},
      {L"dxva2cb direct", true, L"H/W Decoder  : DXVA2 Copy-back (Direct)", true},
      {L"some new decoder", true, L"H/W Decoder  : some new decoder", true},
      {L"avcodec", true, L"H/W Decoder  : None", false},
      {L"msdk mvc", true, L"H/W Decoder  : None", false},
      {nullptr, true, L"H/W Decoder  : None", false},
      {nullptr, false, L"H/W Decoder  : None / Unknown", false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten fails
    // the check below.
    bool hardware = !c.hardware;
    EXPECT_EQ(std::wstring(c.line), CMainFrame::HardwareDecoderLine(c.reported, c.found, &hardware).GetString());
    EXPECT_EQ(c.hardware, hardware) << std::wstring(c.line).size();
  }
}

class MainFrmTitlesTest : public MainFrmMenusTest {};

TEST_F(MainFrmTitlesTest, AFileIsNamedByItsNameAndAUrlShortened) {
  EXPECT_EQ(CStringW(), m_frame->GetCurrentFileDisplayName());
  OpenAndPlay();
  EXPECT_EQ(CStringW(L"long.wav"), m_frame->GetCurrentFileDisplayName());
  m_frame->UpdateHardwareDecoderInfo();
  EXPECT_EQ(CStringW(L"H/W Decoder  : None / Unknown"), m_frame->m_hardwareDecoderLine) << "no video decoder";
  EXPECT_TRUE(m_frame->IsRecoveryRetryAvailable());
  Command(ID_FILE_CLOSEMEDIA);
  ASSERT_EQ(MediaLoadState::Closed, m_frame->GetLoadState());
  EXPECT_TRUE(m_frame->IsRecoveryRetryAvailable()) << "the file is still there";
  // The real path is kept because the next line overwrites it; with ".gone" appended it names a
  // file that is not on disk.
  const CStringW played = m_frame->m_lastOpenedFile;
  m_frame->m_lastOpenedFile = L"http://example.com/clip.mp4";
  EXPECT_FALSE(m_frame->IsRecoveryRetryAvailable()) << "a stream cannot be retried from disk";
  m_frame->m_lastOpenedFile = played + L".gone";
  EXPECT_FALSE(m_frame->IsRecoveryRetryAvailable());

  // The base has 19 characters and each segment adds 8, so the loop stops at 307 and the finished
  // URL has 315, well over the 100 allowed below.
  std::wstring url = L"http://example.com/";
  while (url.size() < 300) url += L"segment/";
  url += L"clip.mp4";
  m_frame->m_pCurrentEntry = std::make_unique<PlaylistEntryStandIn>();
  m_frame->m_pCurrentEntry->fileNames.push_back(url.c_str());
  const CStringW shown = m_frame->GetCurrentFileDisplayName();
  EXPECT_FALSE(shown.IsEmpty());
  EXPECT_LE(shown.GetLength(), 100);
}

}  // namespace
