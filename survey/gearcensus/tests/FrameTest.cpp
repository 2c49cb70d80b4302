// The frame: modes picked by the command line, their exit codes, the
// preview's failure box and the watchdog.
#include "survey/gearcensus/Frame.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/winver.h"
#include "platform/resources/resourceapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte, so the result can be compared with serialised text. A file that
// cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The quotes keep a path with spaces together as one argument when the command line is split.
std::wstring Quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

// Records what each mode was given.
struct Recorder {
  int collects = 0, previews = 0, submits = 0;
  bool lastIsTest = false;
  std::wstring lastContext;
  std::string lastText;
  HWND lastOwner = nullptr;
  // The callbacks hold a pointer to this recorder, so it must outlive the parts it returns.
  // Preview and submit return 0, which the tests then expect as the exit code.
  gearcensus::FrameParts Parts() {
    gearcensus::FrameParts parts;
    parts.collect = [this](const std::wstring& context, bool isTest) {
      ++collects;
      lastContext = context;
      lastIsTest = isTest;
      // The context path is recorded but not passed on, so the document depends only on the test
      // flag and a test can rebuild the expected text.
      return gearcensus::NewDocument(isTest, L"");
    };
    parts.preview = [this](const std::string& text, HWND owner) {
      ++previews;
      lastText = text;
      lastOwner = owner;
      return 0;
    };
    parts.submit = [this](const std::string& text) {
      ++submits;
      lastText = text;
      return 0;
    };
    return parts;
  }
};

// Gives each test its own directory, a small valid document and a log in which message boxes leave
// one line each. The log's path travels in an environment variable, which belongs to the whole
// process, so TearDown removes it again.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    document_ = dir_ / "survey.json";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test opens it.
    std::ofstream(document_, std::ios::binary) << R"({"schemaVersion":2,"consent":true})";
    answers_ = dir_ / "answers.log";
    setenv("QMV_ANSWERS_LOG", answers_.c_str(), 1);
  }
  void TearDown() override { unsetenv("QMV_ANSWERS_LOG"); }

  fs::path dir_, document_, answers_;
};

// Checks the exit code together with the number of calls to each mode, so a command line that is
// refused must also have run nothing.
TEST_F(FrameTest, CommandLinePicksTheMode) {
  const std::wstring doc = Quoted(document_);
  const std::wstring out = Quoted(dir_ / "out.json");
  struct Case {
    std::wstring commandLine;
    int expected;
    int collects, previews, submits;
  };
  // Code 2 means the command line is unusable: no mode, a mode without its path, or a submit
  // without consent. Mode names are case-sensitive, so --Collect picks none. The order of the
  // options does not matter.
  const Case cases[] = {
      {L"Gearcensus", 2, 0, 0, 0},
      {L"Gearcensus --collect --out", 2, 0, 0, 0},
      {L"Gearcensus --Collect --out " + out, 2, 0, 0, 0},
      {L"Gearcensus --collect --out " + out, 0, 1, 0, 0},
      {L"Gearcensus --out " + out + L" --collect --test", 0, 1, 0, 0},
      {L"Gearcensus --preview --file " + doc, 0, 0, 1, 0},
      {L"Gearcensus --preview --file", 2, 0, 0, 0},
      {L"Gearcensus --submit --file " + doc, 2, 0, 0, 0},
      {L"Gearcensus --submit --consent --file " + doc, 0, 0, 0, 1},
      // Collect comes first when several modes are named.
      {L"Gearcensus --submit --consent --file " + doc + L" --collect --out " + out, 0, 1, 0, 0},
      // An unterminated quote still splits.
      {L"Gearcensus --collect --out \"" + (dir_ / "quoted.json").wstring(), 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case keeps the counts to a single command line.
    Recorder recorder;
    EXPECT_EQ(gearcensus::RunGearcensus(c.commandLine.c_str(), recorder.Parts()), c.expected);
    EXPECT_EQ(recorder.collects, c.collects);
    EXPECT_EQ(recorder.previews, c.previews);
    EXPECT_EQ(recorder.submits, c.submits);
  }
  // Shows that the path after the open quote reached the writer whole, which the exit code alone
  // would not.
  EXPECT_TRUE(fs::exists(dir_ / "quoted.json"));
}

// Follows one collection from end to end: both options reach the callback, and the file holds
// exactly the serialised form of what the callback returned.
TEST_F(FrameTest, CollectWritesTheDocumentText) {
  Recorder recorder;
  const fs::path out = dir_ / "collected.json";
  const std::wstring line =
      L"Gearcensus --collect --test --context " + Quoted(dir_ / "context.ini") + L" --out " + Quoted(out);
  ASSERT_EQ(gearcensus::RunGearcensus(line.c_str(), recorder.Parts()), 0);
  EXPECT_TRUE(recorder.lastIsTest);
  EXPECT_EQ(recorder.lastContext, (dir_ / "context.ini").wstring());
  EXPECT_EQ(ReadAll(out), gearcensus::SerialiseDocument(gearcensus::NewDocument(true, L"")));
}

TEST_F(FrameTest, OutTakesTheNextArgumentEvenAnOption) {
  wchar_t previous[4096];
  GetCurrentDirectoryW(4096, previous);
  // The output name "--test" is relative, so the current directory decides where the file lands.
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.wstring().c_str()));
  Recorder recorder;
  const int code = gearcensus::RunGearcensus(L"Gearcensus --collect --out --test", recorder.Parts());
  // Restored before any expectation runs, since the current directory is shared by the whole
  // process and later tests would inherit it.
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(code, 0);
  // "--test" is also on the command line, so the document is a test one.
  EXPECT_TRUE(recorder.lastIsTest);
  EXPECT_EQ(nlohmann::json::parse(ReadAll(dir_ / "--test"))["isTest"], true);
}

TEST_F(FrameTest, OversizedDocumentFailsAndWritesNothing) {
  gearcensus::FrameParts parts;
  parts.collect = [](const std::wstring&, bool isTest) {
    gearcensus::Document d = gearcensus::NewDocument(isTest, L"");
    // The model alone fills the limit of 16384 bytes, so the rest of the document takes the text
    // over it. The real processor probe cuts its model at 256 bytes; the replaced callback has no
    // such cut.
    d["cpu"]["model"] = std::string(16384, 'x');
    return d;
  };
  const fs::path out = dir_ / "big.json";
  EXPECT_EQ(gearcensus::RunGearcensus((L"Gearcensus --collect --out " + Quoted(out)).c_str(), parts), 1);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(answers_)) << "collect failures are silent";
}

// Whatever the cause, a failed preview gives code 1 and one message box, and the preview callback
// is not called.
TEST_F(FrameTest, PreviewFailuresShowTheBoxAndGive1) {
  const fs::path big = dir_ / "big.json";
  // One byte more than kMaxDocumentBytes, the smallest size that must be refused.
  std::ofstream(big, std::ios::binary) << std::string(16385, ' ');
  const std::wstring doc = Quoted(document_);
  struct Case {
    std::wstring commandLine;
    int previews;
  };
  // In the last two cases the document is good and only the owner is bad: one is not a number, the
  // other is too large for a window handle.
  const Case cases[] = {
      {L"Gearcensus --preview --file " + Quoted(dir_ / "missing.json"), 0},
      {L"Gearcensus --preview --file " + Quoted(big), 0},
      {L"Gearcensus --preview --file " + doc + L" --owner abc", 0},
      {L"Gearcensus --preview --file " + doc + L" --owner 99999999999999999999999", 0},
  };
  // The log grows over the cases, so after each one it must hold exactly as many lines as commands
  // run so far. That catches both a missing box and a doubled one.
  int boxes = 0;
  for (const Case& c : cases) {
    Recorder recorder;
    EXPECT_EQ(gearcensus::RunGearcensus(c.commandLine.c_str(), recorder.Parts()), 1);
    EXPECT_EQ(recorder.previews, c.previews);
    ++boxes;
    std::istringstream log(ReadAll(answers_));
    int lines = 0;
    for (std::string l; std::getline(log, l);) {
      ++lines;
      EXPECT_NE(l.find("Gear census"), std::string::npos) << l;
      EXPECT_NE(l.find("The hardware information could not be opened. No information was sent."), std::string::npos)
          << l;
    }
    EXPECT_EQ(lines, boxes);
  }
  // A submit failure is silent.
  Recorder recorder;
  EXPECT_EQ(gearcensus::RunGearcensus(
                (L"Gearcensus --submit --consent --file " + Quoted(dir_ / "missing.json")).c_str(), recorder.Parts()),
            1);
  // The log is read again and must not have grown since the last preview case.
  std::istringstream log(ReadAll(answers_));
  int lines = 0;
  for (std::string l; std::getline(log, l);) ++lines;
  EXPECT_EQ(lines, boxes);
}

TEST_F(FrameTest, OwnerIsTheDecimalWindowHandle) {
  Recorder recorder;
  // The quoted value has a leading space, which the number parser must skip; 4660 is then the
  // handle's numeric value.
  const std::wstring line = L"Gearcensus --preview --owner \" 4660\" --file " + Quoted(document_);
  EXPECT_EQ(gearcensus::RunGearcensus(line.c_str(), recorder.Parts()), 0);
  EXPECT_EQ(recorder.lastOwner, reinterpret_cast<HWND>(static_cast<uintptr_t>(4660)));
  EXPECT_EQ(recorder.lastText, ReadAll(document_));
}

using FrameDeathTest = FrameTest;

TEST_F(FrameDeathTest, WatchdogEndsAHungCollectionWith20) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing from a fork, which is the dependable choice when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  gearcensus::FrameParts parts;
  // A short limit keeps the test quick; the callback below would otherwise hold it for the full
  // default time.
  parts.watchdogMs = 100;
  parts.collect = [](const std::wstring&, bool) -> gearcensus::Document {
    // A probe that never answers.
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Nothing sets the event, so this wait cannot end by itself and only the watchdog can finish
    // the process. The return after it just satisfies the callback's type.
    WaitForSingleObject(never, INFINITE);
    return {};
  };
  const std::wstring line = L"Gearcensus --collect --out " + Quoted(dir_ / "hung.json");
  // The exit happens in the child process, so this one lives on and can check that no output file
  // was left.
  EXPECT_EXIT(gearcensus::RunGearcensus(line.c_str(), parts), ::testing::ExitedWithCode(20), "");
  EXPECT_FALSE(fs::exists(dir_ / "hung.json"));
}

// The program itself, collecting on this machine: python3's json reads the
// document, with the sections in order.
TEST_F(FrameTest, ProgramCollectsADocumentPythonReads) {
  const fs::path out = dir_ / "machine.json";
  // Single quotes protect the output path from the shell that std::system starts.
  const std::string command = std::string(GEARCENSUS_PROGRAM) + " --collect --test --out '" + out.string() + "'";
  const int status = std::system(command.c_str());
  // Separates a normal exit from death by a signal, for which the exit status would have no
  // meaning.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Python keeps the keys in file order, so comparing the list checks the order of the sections
  // too. Code 3 marks a wrong document, as distinct from the 1 that Python gives when the file
  // cannot be read or parsed.
  const std::string check = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                            "sys.exit(0 if list(d)==['schemaVersion','consent','isTest','pack','windows','cpu','gpu',"
                            "'audio'] and d['isTest'] is True and d['schemaVersion']==2 else 3)\" '" +
                            out.string() + "'";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

// Icon group 101: five 32-bit images of 16 to 64 pixels.
TEST(GearcensusProgramTest, IconGroup) {
  const std::wstring program = qmv::platform::Utf8ToWide(GEARCENSUS_PROGRAM);
  // Loaded as a data file, the program is only mapped for its resources and none of its code runs.
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
  ASSERT_NE(found, nullptr);
  const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  ASSERT_NE(group, nullptr);
  // An icon group starts with a six-byte header whose last two bytes are the image count, low byte
  // first.
  ASSERT_EQ(group[4] | (group[5] << 8), 5);
  const int sizes[] = {16, 24, 32, 48, 64};
  for (int i = 0; i < 5; ++i) {
    // Entries of 14 bytes follow the header, so the third starts at 6 + 28 = 34. Byte 0 is the
    // width, and bytes 6 and 7 are the bits per pixel.
    const BYTE* entry = group + 6 + 14 * i;
    EXPECT_EQ(entry[0], sizes[i]);
    EXPECT_EQ(entry[6] | (entry[7] << 8), 32);
  }
  FreeLibrary(module);
}

TEST(GearcensusProgramTest, VersionBlock) {
  const std::wstring program = qmv::platform::Utf8ToWide(GEARCENSUS_PROGRAM);
  DWORD handle = 0;
  // A size of 0 would mean that the program carries no version resource.
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
  };
  const Case cases[] = {{L"FileVersion", L"1.1.0.0"},
                        {L"ProductVersion", L"1.1.0.0"},
                        {L"FileDescription", L"Velmora Suite Gear Census"},
                        {L"ProductName", L"Velmora Suite"},
                        {L"InternalName", L"Gearcensus"},
                        {L"OriginalFilename", L"Gearcensus.exe"}};
  for (const Case& c : cases) {
    LPVOID value = nullptr;
    UINT length = 0;
    // The strings sit under a language and code page key: 0409 is US English and 04b0 is Unicode.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + c.name;
    // The returned pointer leads into the block itself, so the block must stay alive while the
    // value is compared.
    ASSERT_TRUE(VerQueryValueW(block.data(), path.c_str(), &value, &length)) << qmv::platform::WideToUtf8(c.name);
    EXPECT_STREQ(static_cast<const wchar_t*>(value), c.value);
  }
}

}  // namespace
