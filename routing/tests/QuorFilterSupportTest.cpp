// Private filters: their folder beside the program, the presence test and
// creation through the module's class factory with its debug lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/PathUtils.h"
#include "platform/base/debugapi.h"
#include "platform/com/atlbase.h"
#include "routing/QuorFilterSupport.h"

namespace {

namespace fs = std::filesystem;

// {6B1D0C0E-3A55-4E8B-9B7E-2F6A91C0D101}: the test module's class, which is
// no filter (it answers IPersist only).
const GUID kModuleClass = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x01}};

// Everything that touches the program's private folder is in this one test,
// so that no two processes of this binary share it at once.
TEST(QuorFilterSupport, PrivateFolderPresenceAndCreation) {
  const CStringW folder = CStringW(GetExecutablePath(false)) + L"\\QuorFilters";
  EXPECT_EQ(folder + L"\\Quor-Lossless-Renderer.ax",
            QuorFilterSupport::PrivateFilterPath(L"Quor-Lossless-Renderer.ax"));
  EXPECT_EQ(folder + L"\\Quor-MOD.ax", QuorFilterSupport::ModSource::ModulePath());

  const fs::path native = fs::read_symlink("/proc/self/exe").parent_path() / "QuorFilters";
  fs::remove_all(native);
  std::vector<std::wstring> lines;
  qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.emplace_back(text); });

  // No folder: nothing installed, creation fails quietly with its line.
  EXPECT_FALSE(QuorFilterSupport::ModSource::IsInstalled());
  QuorFilterSupport::ModSource mod;
  EXPECT_EQ(CStringW(L"Quor-MOD Source"), mod.GetName());
  EXPECT_EQ(MERIT64_ABOVE_DSHOW + 0x100, mod.GetMerit());
  ExtraInterfaces extra;
  ATL::CComPtr<IBaseFilter> filter;
  EXPECT_EQ(E_FAIL, mod.Create(&filter, extra));
  EXPECT_EQ(E_POINTER, mod.Create(nullptr, extra));

  // A folder named like the module is not the module.
  fs::create_directories(native / "Quor-MOD.ax");
  EXPECT_FALSE(QuorFilterSupport::ModSource::IsInstalled());

  // A module that makes the class but no filter: its own answer, and the
  // error mode is back as it was.
  fs::copy_file(QMV_COMTEST_LIB, native / "Quor-Lossless-Renderer.ax");
  EXPECT_TRUE(
      QuorFilterSupport::IsPrivateFilePresent(QuorFilterSupport::PrivateFilterPath(L"Quor-Lossless-Renderer.ax")));
  QuorFilterSupport::OptionalFilter optional(kModuleClass, L"Quor-Lossless-Renderer.ax",
                                             L"Quor-Lossless Audio Renderer", MERIT64_ABOVE_DSHOW);
  EXPECT_EQ(E_NOINTERFACE, optional.Create(&filter, extra));
  EXPECT_EQ(nullptr, filter.p);
  EXPECT_EQ(0u, GetThreadErrorMode());
  qmv::platform::SetDebugOutputHook(nullptr);

  const std::vector<std::wstring> expected = {
      L"Quor-MOD: optional filter unavailable (0x80004005); trying other sources\n",
      L"QMV-SENQ private Quor filter: Quor-Lossless Audio Renderer; path=" +
          std::wstring(folder + L"\\Quor-Lossless-Renderer.ax") + L"; result=0x80004002; trying other filters\n",
  };
  EXPECT_EQ(expected, lines);
  fs::remove_all(native);
}

}  // namespace
