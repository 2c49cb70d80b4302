// The main window's rotation commands: the picture flipped about its
// horizontal or vertical axis and turned clockwise, by quarter turns or by
// 2 degrees, drawn by the player's own presenter.
#include <numbers>
#include <utility>

#include "mainwindow/MainFrm.h"
#include "mainwindow/ViewCommands.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

float DegreesToRadians(int degrees) { return static_cast<float>(degrees * std::numbers::pi / 180.0); }

}  // namespace

// An outside renderer's wrapper turns and flips the picture itself, by
// quarter turns; asked with the turn it has, the player's own presenter
// answers that it cannot.
bool CMainFrame::RendererRotates() const {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  return presenter && SUCCEEDED(presenter->SetRotation(presenter->GetRotation()));
}

// A renderer that turns by itself gets the whole clockwise turn, a half turn
// more for a flip about the horizontal axis, and its flip switch for either
// flip; a file stored on its side swaps the two flips' axes. Otherwise the
// player's presenter does the turning: flips and the 2-degree turn step by 2
// degrees. The presenter takes the quarter turns nearest to the user's turn
// as its default angle (its video size then answers the turned shape, which
// the layout follows) and the flips and the rest of the turn as its video
// angle; its angles go counter-clockwise.
bool CMainFrame::ApplyVideoRotation() {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (presenter && RendererRotates()) {
    const int turn = (m_userRotation - m_fileRotation + 360) % 360;
    int x = m_rotationX, y = m_rotationY;
    if (m_fileRotation == 90 || m_fileRotation == 270) std::swap(x, y);
    if (FAILED(presenter->SetRotation(x == 180 ? (turn + 180) % 360 : turn))) {
      m_rotationX = m_rotationY = m_userRotation = 0;
      return false;
    }
    presenter->SetFlip(x == 180 || y == 180);
    return true;
  }
  const int quarters = (m_userRotation + 45) / 90 * 90 % 360;
  const int onQuarters = (quarters - m_fileRotation + 360) % 360;
  const int rest = (m_userRotation - quarters + 360) % 360;
  const auto counterClockwise = [](int clockwise) { return DegreesToRadians((360 - clockwise) % 360); };
  if (!presenter || FAILED(presenter->SetDefaultVideoAngle(0, 0, counterClockwise(onQuarters))) ||
      FAILED(presenter->SetVideoAngle(DegreesToRadians(m_rotationX), DegreesToRadians(m_rotationY),
                                      counterClockwise(rest)))) {
    m_rotationX = m_rotationY = m_userRotation = 0;
    return false;
  }
  return true;
}

void CMainFrame::OnViewRotate(UINT nID) {
  const mainwindow::VideoAngles turned =
      mainwindow::RotationCommand(static_cast<int>(nID), {m_rotationX, m_rotationY, m_userRotation}, RendererRotates());
  m_rotationX = turned.x;
  m_rotationY = turned.y;
  m_userRotation = turned.z;
  if (!ApplyVideoRotation()) return;
  MoveVideoWindow();
  CStringW text;
  text.Format(L"x: %d, y: %d, z: %d", m_rotationX, m_rotationY, m_userRotation);
  ShowStatusMessage(text, 3000);
}

void CMainFrame::OnUpdateViewRotate(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly && GetPresenter() != nullptr);
}
