// The user's shader files in a folder made here: list texts parsed and
// written, multi-pass sets expanded and listed, presets stepped through, and
// files of the chains in use watched (real writes, reported through the
// event router once the wait the main window's timer gives is over; the
// timer here is the test's, fired by hand).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/EventRouter.h"
#include "common/PathUtils.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"
#include "video/shaders/ShaderFiles.h"

namespace {

namespace fs = std::filesystem;

CString Windows(const fs::path& path) { return CString(qmv::platform::PosixPathToWindows(path.string()).c_str()); }

// Makes missing parent folders, then replaces the whole file in place. The stream is a temporary,
// so the text is flushed and the file closed before the next statement runs. Binary mode keeps the
// byte count exact, which the size limit test relies on.
void Touch(const fs::path& path, const std::string& text = "float4 main() : COLOR { return 0; }\n") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Unlike ShaderListsEqual, comparing the results of this respects case, and a mismatch prints
// readable strings.
std::vector<std::wstring> Names(const ShaderList& list) {
  std::vector<std::wstring> names;
  for (const CString& entry : list) names.emplace_back(entry.GetString());
  return names;
}

class ShaderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's own name picks the folder, so the tests of this fixture don't see each
    // other's files.
    m_dir = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    m_folder = Windows(m_dir);
  }
  CString In(const std::string& name) const { return Windows(m_dir / name); }
  fs::path m_dir;
  CString m_folder;
};

TEST_F(ShaderFilesTest, ListTextsParseIntoFullPathsAndWriteBackRelativeInsideTheFolder) {
  const CString outside = Windows(m_dir.parent_path() / "elsewhere" / "grain.hlsl");
  // The empty entries from the repeated and the trailing semicolons are dropped, so this text
  // gives three paths. The relative ones are joined to the folder and the absolute one is kept as
  // it is.
  const ShaderList parsed = ParseShaderList(L"sharpen.hlsl;;;sub\\denoise.hlsl;" + outside + L";", m_folder);
  EXPECT_EQ(Names(parsed), Names({In("sharpen.hlsl"), CombinePath(m_folder, L"sub\\denoise.hlsl"), outside}));
  EXPECT_EQ(std::wstring(SerializeShaderList(parsed, m_folder).GetString()),
            std::wstring((L".\\sharpen.hlsl;.\\sub\\denoise.hlsl;" + outside).GetString()));
  EXPECT_TRUE(ShaderListsEqual(ParseShaderList(SerializeShaderList(parsed, m_folder), m_folder), parsed));
  // An entry whose relative form would read back as another path is kept whole.
  const ShaderList folderItself = {m_folder + L"\\"};
  EXPECT_TRUE(ShaderListsEqual(ParseShaderList(SerializeShaderList(folderItself, m_folder), m_folder), folderItself));
  EXPECT_TRUE(ParseShaderList(L";;", m_folder).empty());
  EXPECT_TRUE(SerializeShaderList({}, m_folder).IsEmpty());
  // Equality ignores case, but length and order count, as the two checks below show.
  EXPECT_TRUE(ShaderListsEqual(parsed, {In("SHARPEN.hlsl"), CombinePath(m_folder, L"SUB\\denoise.HLSL"), outside}));
  EXPECT_FALSE(ShaderListsEqual(parsed, {In("sharpen.hlsl")}));
  EXPECT_FALSE(ShaderListsEqual({In("a.hlsl"), In("b.hlsl")}, {In("b.hlsl"), In("a.hlsl")}));
}

TEST_F(ShaderFilesTest, MultiPassEntriesExpandWhileThePassesExist) {
  for (const char* name : {"bloom_pass1.hlsl", "bloom_pass2.hlsl", "bloom_pass4.hlsl", "plain.hlsl"})
    Touch(m_dir / name);
  // bloom_pass1 brings in pass2 and stops at the gap where pass3 would be, so the existing pass4
  // is not taken. missing_pass1 has no file and yields nothing. The pass2 named by itself stays,
  // although the expansion has already added it once.
  const ShaderList expanded =
      ExpandShaderPasses({In("bloom_pass1.hlsl"), In("plain.hlsl"), In("missing_pass1.hlsl"), In("bloom_pass2.hlsl")});
  EXPECT_EQ(Names(expanded),
            Names({In("bloom_pass1.hlsl"), In("bloom_pass2.hlsl"), In("plain.hlsl"), In("bloom_pass2.hlsl")}));
}

TEST_F(ShaderFilesTest, TheListingShowsEachShaderOnceInNaturalOrderFolderByFolder) {
  for (const char* name : {"x10.hlsl", "x9.hlsl", "a.hlsl", "bloom_pass1.hlsl", "bloom_pass2.hlsl", "film_passage.hlsl",
                           "Loud.HLSL", "readme.txt", "sub/z.hlsl", "sub/deeper/y.hlsl"})
    Touch(m_dir / name);
  // Numbers compare by value, so x9 comes before x10, and case is ignored, so Loud.HLSL falls
  // between bloom and x9. A folder's own files come before those of its subfolders. bloom_pass2 is
  // represented by its first pass, and the .txt file and film_passage are not listed.
  EXPECT_EQ(Names(ListShadersIn(m_folder)),
            Names({In("a.hlsl"), In("bloom_pass1.hlsl"), In("Loud.HLSL"), In("x9.hlsl"), In("x10.hlsl"),
                   CombinePath(m_folder, L"sub\\z.hlsl"), CombinePath(m_folder, L"sub\\deeper\\y.hlsl")}));
}

TEST_F(ShaderFilesTest, ShaderFilesAreReadWholeUpToTheirLimit) {
  // The length is passed explicitly because a plain C string would end at the zero byte. All 5
  // bytes must come back, so the zero doesn't end the text on reading either.
  Touch(m_dir / "small.hlsl", std::string("ab\0cd", 5));
  EXPECT_EQ(ReadFileToStringA(In("small.hlsl")).GetLength(), 5);
  Touch(m_dir / "limit.hlsl", std::string(0x400000, 'x'));
  EXPECT_EQ(ReadFileToStringA(In("limit.hlsl")).GetLength(), 0x400000);
  // One byte past the limit gives an empty string, not the first 0x400000 bytes. The caller gets
  // the same result as for a file that doesn't exist.
  Touch(m_dir / "over.hlsl", std::string(0x400001, 'x'));
  EXPECT_TRUE(ReadFileToStringA(In("over.hlsl")).IsEmpty());
  EXPECT_TRUE(ReadFileToStringA(In("none.hlsl")).IsEmpty());
}

TEST_F(ShaderFilesTest, PresetsStepRoundInNameOrderAndFollowTheChains) {
  ShaderSelection::ShaderPresetSelection selection;
  std::map<CString, ShaderSelection::ShaderPreset> presets;
  // The first list of a preset is its pre-resize chain, the second its post-resize chain.
  presets[L"cinema"] = {{In("c.hlsl")}, {}};
  presets[L"anime"] = {{In("a.hlsl")}, {In("sharp.hlsl")}};
  presets[L"bright"] = {{}, {In("b.hlsl")}};
  EXPECT_FALSE(selection.SelectNextPreset());  // none stored
  selection.SetPresets(presets);
  EXPECT_EQ(selection.CurrentPresetName(), L"") << "no preset has the empty chains";

  // An empty `from` stands for having no current preset name.
  struct Step {
    bool next;
    const wchar_t* from;
    const wchar_t* to;
  } steps[] = {{true, L"", L"anime"},        {true, L"anime", L"bright"}, {true, L"cinema", L"anime"},
               {false, L"anime", L"cinema"}, {false, L"", L"anime"},      {false, L"bright", L"anime"}};
  // The map sorts the names as anime, bright, cinema. Next from cinema wraps to anime and previous
  // from anime wraps to cinema. With no current name, both directions land on anime, the first.
  for (const Step& step : steps) {
    if (*step.from)
      ASSERT_TRUE(selection.SelectPreset(step.from));
    else
      selection.ClearCurrentPresetName();
    EXPECT_TRUE(step.next ? selection.SelectNextPreset() : selection.SelectPreviousPreset());
    EXPECT_EQ(selection.CurrentPresetName(), step.to) << step.from << (step.next ? " next" : " previous");
    EXPECT_TRUE(ShaderListsEqual(selection.Current().PreResize(), presets[step.to].preResize));
    EXPECT_TRUE(ShaderListsEqual(selection.Current().PostResize(), presets[step.to].postResize));
  }

  // New presets: the current name goes when its preset changed, and a preset
  // holding exactly the chains in use becomes current.
  ASSERT_TRUE(selection.SelectPreset(L"anime"));
  // The chains in use are still a.hlsl and sharp.hlsl, so the changed anime no longer describes
  // them. "same" does, since A.HLSL matches a.hlsl regardless of case.
  presets[L"anime"].postResize.clear();
  presets[L"same"] = {{In("A.HLSL")}, {In("sharp.hlsl")}};
  selection.SetPresets(presets);
  EXPECT_EQ(selection.CurrentPresetName(), L"same");
  // The remaining anime has no post-resize shader, so no preset matches the chains in use and the
  // name becomes empty.
  presets.erase(L"same");
  selection.SetPresets(presets);
  EXPECT_EQ(selection.CurrentPresetName(), L"");
  selection.Current().SetLists({}, {});
}

// The test's timer: started and stopped by the selection, fired by the test.
class HandTimer : public ShaderChangeTimer {
 public:
  // A new start replaces the waiting callback, as a restarted timer would. The count lets a test
  // see a restart even when a callback was already waiting.
  bool Start(std::function<void()> callback, unsigned milliseconds) override {
    pending = std::move(callback);
    period = milliseconds;
    ++starts;
    return true;
  }
  void Stop() override { pending = nullptr; }
  // Works as a one-shot. The callback is taken out before it is called, so a Start made from
  // inside it is kept. The explicit null is needed because a moved-from std::function has an
  // unspecified state.
  void Fire() {
    auto callback = std::move(pending);
    pending = nullptr;
    if (callback) callback();
  }
  std::function<void()> pending;
  unsigned period = 0;
  int starts = 0;
};

// Runs the thread's messages and its queued completions until `done`.
bool PumpAlertable(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The condition is tested before the deadline, and a timeout returns false so the caller's
  // assertion fails instead of hanging. The wait below is alertable, which lets completions queued
  // to this thread run, and its 20 ms limit makes the condition get tested again even when nothing
  // arrives.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_ALERTABLE);
  }
  return true;
}

TEST_F(ShaderFilesTest, AChangedFileOfAChainInUseIsReportedOnceForItsChain) {
  for (const char* name : {"pre.hlsl", "post.hlsl", "both.hlsl", "other.hlsl", "sub/deep.hlsl"}) Touch(m_dir / name);
  std::vector<QmvEvent> events;
  EventSubscriber listener;
  GetAppEventRouter().Subscribe(
      listener,
      {QmvEvent::PreResizeShadersChanged, QmvEvent::PostResizeShadersChanged, QmvEvent::ShaderSelectionChanged},
      [&](QmvEvent event) { events.push_back(event); });
  // Declared before `current`, and so destroyed after it, because `current` is given the address
  // of this timer.
  HandTimer timer;
  ShaderSelection::ShaderCurrentPreset current;
  current.SetTimer(&timer);
  current.SetLists({In("pre.hlsl"), In("both.hlsl"), Windows(m_dir / "sub" / "deep.hlsl")},
                   {In("post.hlsl"), In("both.hlsl")});
  // Setting both chains at once raises one combined event, not one for each chain.
  EXPECT_EQ(events, std::vector<QmvEvent>{QmvEvent::ShaderSelectionChanged});
  // Five entries lie in two folders, the test folder and sub, and each folder is watched once.
  EXPECT_EQ(current.WatchedFolderCount(), 2u);

  // In an order where a late notice of an earlier case's file cannot change
  // a later case's event.
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* file;
    QmvEvent expected;
  } cases[] = {
      {"a post-resize file saved by renaming over it",
       [&] {
         // The watched name is never written here, only replaced by the rename, and that must
         // still count as a change.
         Touch(m_dir / "post.tmp", "// saved\n");
         fs::rename(m_dir / "post.tmp", m_dir / "post.hlsl");
       },
       "post.hlsl", QmvEvent::PostResizeShadersChanged},
      {"a pre-resize file written twice",
       [&] {
         // This file shares the folder with watched ones but is in no chain, so it must add no
         // event. The two writes that follow must end in a single one.
         Touch(m_dir / "other.hlsl", "// not watched\n");
         Touch(m_dir / "pre.hlsl", "// one\n");
         Touch(m_dir / "pre.hlsl", "// two\n");
       },
       "pre.hlsl", QmvEvent::PreResizeShadersChanged},
      {"a file in another folder", [&] { Touch(m_dir / "sub" / "deep.hlsl", "// deep\n"); }, "sub/deep.hlsl",
       QmvEvent::PreResizeShadersChanged},
      {"a file of both chains", [&] { Touch(m_dir / "both.hlsl", "// both\n"); }, "both.hlsl",
       QmvEvent::ShaderSelectionChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    const int starts = timer.starts;
    c.change();
    // A change is first recorded as pending under its full path, and the event comes only when the
    // timer fires.
    ASSERT_TRUE(PumpAlertable([&] { return current.PendingChanges().count(Windows(m_dir / c.file)) > 0; }));
    EXPECT_GT(timer.starts, starts);
    EXPECT_EQ(timer.period, 50u);
    timer.Fire();
    EXPECT_EQ(events, std::vector<QmvEvent>{c.expected});
  }

  // Chains without the file: it is no longer watched.
  current.SetLists({In("post.hlsl")}, {});
  // Cleared after SetLists, so that only events caused by the writes below are compared.
  events.clear();
  const int starts = timer.starts;
  // Written before post.hlsl, so its notice has had its chance by the time post.hlsl is pending.
  Touch(m_dir / "pre.hlsl", "// three\n");
  Touch(m_dir / "post.hlsl", "// four\n");
  ASSERT_TRUE(PumpAlertable([&] { return current.PendingChanges().count(In("post.hlsl")) > 0; }));
  EXPECT_GT(timer.starts, starts);
  timer.Fire();
  // post.hlsl now sits in the pre-resize list, so the event follows the chain that holds the file
  // at present, not the one it was in before.
  EXPECT_EQ(events, std::vector<QmvEvent>{QmvEvent::PreResizeShadersChanged});
  EXPECT_EQ(current.WatchedFolderCount(), 1u);
}

}  // namespace
