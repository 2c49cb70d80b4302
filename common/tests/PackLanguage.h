// A test's switch of the interface language between the program's own texts
// and a language pack, as the options page does it: the framework's resource
// module changes, then the change is announced to every panel.
#pragma once

#include <gtest/gtest.h>

#include "common/EventRouter.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/text/atlstr.h"

namespace qmv::testing {

class PackLanguage {
 public:
  // `pack`: the language pack's library, loaded as data.
  explicit PackLanguage(const char* pack) : m_builtIn(AfxGetResourceHandle()) {
    m_pack = LoadLibraryExW(CStringW(pack), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(m_pack, nullptr) << pack;
    GetAppEventRouter().RegisterSender(m_announcer, {QmvEvent::LanguageChanged});
  }
  ~PackLanguage() {
    AfxSetResourceHandle(m_builtIn);
    m_announcer.DisconnectAll();
    if (m_pack) FreeLibrary(m_pack);
  }
  PackLanguage(const PackLanguage&) = delete;
  PackLanguage& operator=(const PackLanguage&) = delete;

  void Pack() { Switch(m_pack); }
  void BuiltIn() { Switch(m_builtIn); }

 private:
  void Switch(HINSTANCE module) {
    AfxSetResourceHandle(module);
    m_announcer.Fire(QmvEvent::LanguageChanged);
  }

  HINSTANCE m_builtIn = nullptr;
  HMODULE m_pack = nullptr;
  EventSubscriber m_announcer;
};

}  // namespace qmv::testing
