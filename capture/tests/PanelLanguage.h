// The capture tests' German translation, switched to and back as the
// options page does: the framework's resource module changes, then the
// interface-language change is announced to every panel.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/EventRouter.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/text/atlstr.h"

namespace capture::test {

class PanelLanguage {
 public:
  PanelLanguage() : m_builtIn(AfxGetResourceHandle()) {
    m_pack = LoadLibraryExW(CStringW(QMV_CAPTURE_LANGPACK), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(m_pack, nullptr) << QMV_CAPTURE_LANGPACK;
    GetAppEventRouter().RegisterSender(m_announcer, {QmvEvent::LanguageChanged});
  }
  ~PanelLanguage() {
    AfxSetResourceHandle(m_builtIn);
    m_announcer.DisconnectAll();
    if (m_pack) FreeLibrary(m_pack);
  }
  PanelLanguage(const PanelLanguage&) = delete;
  PanelLanguage& operator=(const PanelLanguage&) = delete;

  void German() { Switch(m_pack); }
  void English() { Switch(m_builtIn); }

 private:
  void Switch(HINSTANCE module) {
    AfxSetResourceHandle(module);
    m_announcer.Fire(QmvEvent::LanguageChanged);
  }

  HINSTANCE m_builtIn = nullptr;
  HMODULE m_pack = nullptr;
  EventSubscriber m_announcer;
};

// A main window for a panel to sit in; the frame frees itself when its
// window goes, after the panel's.
struct PanelFrame {
  PanelFrame() {
    EXPECT_TRUE(frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 800, 700, nullptr, nullptr));
  }
  ~PanelFrame() { frame->DestroyWindow(); }
  PanelFrame(const PanelFrame&) = delete;
  PanelFrame& operator=(const PanelFrame&) = delete;
  CFrameWnd* frame = new CFrameWnd;
};

inline std::wstring WindowTitle(CWnd& window) {
  CString text;
  window.GetWindowText(text);
  return text.GetString();
}

}  // namespace capture::test
