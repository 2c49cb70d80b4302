// "Debug Shaders": the shader files listed (the settings' outside ones here),
// the one chosen compiled for the chosen profile with the compiler's words
// and the disassembly shown, a save of the watched file compiled again once
// after the saves stop, a missing file said, and the choice kept for the
// next time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dialogs/DebugShadersDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/SimulatedTimers.h"

namespace {

using namespace qmv::dialogs_test;
namespace fs = std::filesystem;

constexpr char kInvert[] =
    "sampler s0 : register(s0);\n"
    "float4 main(float2 tex : TEXCOORD0) : COLOR { float4 c = tex2D(s0, tex); return float4(1 - c.rgb, c.a); }\n";
constexpr char kBroken[] = "float4 main(float2 tex : TEXCOORD0) : COLOR { return undefined_thing; }\n";

class DebugShadersDlgTest : public PlayerDialogTest {
 protected:
  void SetUp() override {
    PlayerDialogTest::SetUp();
    shaders = qmv::testing::MakeTestDir("debug-shaders");
    Write("invert.hlsl", kInvert);
    Write("broken.hlsl", kBroken);
    settings().Extra = Win("invert.hlsl") + L";" + Win("broken.hlsl");
  }
  void TearDown() override {
    dialog.reset();
    PlayerDialogTest::TearDown();
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(shaders / name) << text; }
  // The path as the player writes it: drive Z: is the POSIX root.
  CString Win(const std::string& name) const {
    std::wstring text = L"Z:" + (shaders / name).wstring();
    for (auto& c : text)
      if (c == L'/') c = L'\\';
    return CString(text.c_str());
  }
  void Open() {
    dialog = std::make_unique<CDebugShadersDlg>();
    ASSERT_TRUE(dialog->GetSafeHwnd());
    dialog->ShowWindow(SW_SHOW);
    Pump();
  }
  std::wstring Output() { return Text(*dialog, IDC_DEBUG_SHADERS_OUTPUT); }
  // Chooses the file's entry as the user would.
  void Choose(const wchar_t* name) {
    const int item = dialog->m_files.FindStringExact(-1, name);
    ASSERT_GE(item, 0) << name;
    dialog->m_files.SetCurSel(item);
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DEBUG_SHADERS_FILE, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(dialog->m_files.m_hWnd));
    Pump();
  }
  void ClickProfile(UINT id) {
    dialog->CheckRadioButton(IDC_DEBUG_SHADERS_PS20, IDC_DEBUG_SHADERS_PS30, static_cast<int>(id));
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dialog->GetDlgItem(id)->m_hWnd));
    Pump();
  }
  bool PumpUntil(const std::function<bool()>& done) {
    return qmv::testing::PumpUntil([&] {
      ::MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_ALERTABLE);
      Pump();
      return done();
    });
  }

  fs::path shaders;
  std::unique_ptr<CDebugShadersDlg> dialog;
};

TEST_F(DebugShadersDlgTest, TheChosenFileIsCompiledForTheChosenProfile) {
  // A remembered file that is no longer known gives way to the first one.
  app->WriteProfileString(L"Dialogs\\DebugShaders", L"LastFile", Win("gone.hlsl"));
  Open();
  // The first opening tells how the window works, once.
  EXPECT_EQ(MessageBoxes(), std::vector<std::wstring>{
                                L"Shaders are recompiled automatically when the corresponding files are modified."});
  EXPECT_EQ(app->GetProfileInt(L"Dialogs\\DebugShaders", L"FirstRun", 1), 0u);
  ASSERT_GE(dialog->m_files.GetCount(), 2);
  EXPECT_GE(dialog->m_files.FindStringExact(-1, L"invert.hlsl"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !Output().empty(); }));
  EXPECT_EQ(std::wstring(dialog->SelectedShader().GetString()), std::wstring(dialog->m_shaders.front().GetString()));

  Choose(L"invert.hlsl");
  ASSERT_TRUE(PumpUntil([&] { return Output().find(L"ps_3_0") != std::wstring::npos; })) << Output();
  // Lines end as the edit shows them.
  EXPECT_EQ(Output().find(L"\n"), Output().find(L"\r\n") + 1) << Output();
  ClickProfile(IDC_DEBUG_SHADERS_PS20);
  ASSERT_TRUE(PumpUntil([&] { return Output().find(L"ps_2_0") != std::wstring::npos; })) << Output();
  // The profile already chosen compiles nothing again.
  const int compiles = dialog->m_compiles;
  ClickProfile(IDC_DEBUG_SHADERS_PS20);
  EXPECT_EQ(dialog->m_compiles, compiles);

  // A file that does not compile shows the compiler's error alone.
  Choose(L"broken.hlsl");
  ASSERT_TRUE(PumpUntil([&] { return Output().find(L"undefined_thing") != std::wstring::npos; })) << Output();
  EXPECT_EQ(Output().find(L"ps_2_0"), std::wstring::npos) << Output();

  // The choice is kept for the next time.
  dialog->DestroyWindow();
  EXPECT_EQ(app->GetProfileInt(L"Dialogs\\DebugShaders", L"LastVersion", 3), 0u);
  EXPECT_EQ(std::wstring(app->GetProfileString(L"Dialogs\\DebugShaders", L"LastFile").GetString()),
            std::wstring(Win("broken.hlsl").GetString()));
  dialog.reset();
  Open();
  EXPECT_TRUE(MessageBoxes().size() == 1) << "told once";
  EXPECT_EQ(std::wstring(dialog->SelectedShader().GetString()), std::wstring(Win("broken.hlsl").GetString()));
  EXPECT_EQ(dialog->m_profile, 0);
  ASSERT_TRUE(PumpUntil([&] { return Output().find(L"undefined_thing") != std::wstring::npos; })) << Output();
}

TEST_F(DebugShadersDlgTest, ASavedFileIsCompiledAgainOnceAndAMissingOneIsSaid) {
  // The wait after a change runs on the test's clock: how far apart the
  // changes come is the test's to say, whatever the machine's load.
  qmv::platform::user::SimulatedTimerClock clock;
  app->WriteProfileString(L"Dialogs\\DebugShaders", L"LastFile", Win("invert.hlsl"));
  Open();
  ASSERT_TRUE(PumpUntil([&] { return Output().find(L"ps_3_0") != std::wstring::npos; })) << Output();
  EXPECT_EQ(dialog->GetWatchedFiles(), NoCasePathSet{Win("invert.hlsl")});
  // Changes heard closer together than the wait compile once, the wait
  // after the last of them.
  const int compiles = dialog->m_compiles;
  constexpr DWORD kWait = CDebugShadersDlg::kRecompileDelayMs;
  dialog->OnFilesChanged({Win("invert.hlsl")});
  clock.Advance(kWait - 20);
  Pump();
  dialog->OnFilesChanged({Win("invert.hlsl")});
  clock.Advance(kWait - 1);
  Pump();
  EXPECT_EQ(dialog->m_compiles, compiles);
  clock.Advance(1);
  Pump();
  EXPECT_EQ(dialog->m_compiles, compiles + 1);
  clock.Advance(10 * kWait);
  Pump();
  EXPECT_EQ(dialog->m_compiles, compiles + 1);

  // A save of the file is heard and its text compiled.
  Write("invert.hlsl", kBroken);
  ASSERT_TRUE(PumpUntil([&] {
    clock.Advance(kWait);
    return Output().find(L"undefined_thing") != std::wstring::npos;
  })) << Output();

  fs::remove(shaders / "invert.hlsl");
  dialog->PostMessage(CDebugShadersDlg::WM_RECOMPILE);
  ASSERT_TRUE(PumpUntil([&] { return Output() == L"File not found"; })) << Output();
}

TEST_F(DebugShadersDlgTest, Looks) {
  app->WriteProfileInt(L"Dialogs\\DebugShaders", L"FirstRun", 0);
  app->WriteProfileString(L"Dialogs\\DebugShaders", L"LastFile", Win("broken.hlsl"));
  std::unique_ptr<CDebugShadersDlg> shown;
  SaveLooks(
      "debugshaders",
      [&] {
        shown = std::make_unique<CDebugShadersDlg>();
        shown->ShowWindow(SW_SHOW);
        PumpUntil([&] { return !Text(*shown, IDC_DEBUG_SHADERS_OUTPUT).empty(); });
        return shown->GetSafeHwnd();
      },
      [&] { shown.reset(); });
}

}  // namespace
