/*
 * Checks the JSON survey document from its defaults to the file on disk. The tests build a
 * document, compare its keys, order and values, and follow the text through SerialiseDocument into
 * WriteDocumentFile and back through ReadDocumentFile. Others feed text cleaning, the context file
 * and the Windows probe with edge cases. The files go into the folder named by TMPDIR, which has
 * to be set before the tests run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/registry/winreg.h"
#include "survey/gearcensus/SurveyDocument.h"

using namespace gearcensus;

namespace {

// Lists the key names in iteration order, so that one comparison against a vector checks the
// names, their number and their order.
std::vector<std::string> Keys(const Document& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// TMPDIR must be set: getenv returns null for a missing variable, and a std::string cannot be
// built from null.
std::string Temp(const char* name) { return std::string(std::getenv("TMPDIR")) + "/" + name; }

// Runs a short script with the path as its first argument and returns what it prints. The script
// sits between double quotes on the shell's command line and the path between single quotes, so
// the script must write its own strings with single quotes.
std::string Python(const std::string& script, const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("python3 -c \"" + script + "\" '" + path + "'").c_str(), "r"),
                                             pclose);
  // A pipe that cannot be opened gives an empty text, which then fails the caller's comparison.
  if (!pipe) return {};
  std::string out;
  // fgets hands over at most 1023 characters at a time, so a longer line arrives in pieces and is
  // joined again in out.
  char line[1024];
  while (fgets(line, sizeof(line), pipe.get())) out += line;
  return out;
}

}  // namespace

TEST(SurveyDocumentTest, ANewDocumentHasEveryKeyInOrderAtItsDefault) {
  const Document d = NewDocument(true, L"");
  EXPECT_EQ(Keys(d),
            (std::vector<std::string>{"schemaVersion", "consent", "isTest", "pack", "windows", "cpu", "gpu", "audio"}));
  EXPECT_EQ(d["schemaVersion"], 2);
  EXPECT_EQ(d["consent"], true);
  EXPECT_EQ(d["isTest"], true);
  EXPECT_EQ(d["pack"], Document::parse(R"({"version":"5.5.5","edition":"Standard","playerArchitecture":"unknown"})"));
  EXPECT_EQ(Keys(d["pack"]), (std::vector<std::string>{"version", "edition", "playerArchitecture"}));
  EXPECT_EQ(Keys(d["windows"]),
            (std::vector<std::string>{"version", "build", "revision", "architecture", "probeStatus"}));
  EXPECT_EQ(Keys(d["cpu"]),
            (std::vector<std::string>{"model", "manufacturer", "physicalCores", "logicalProcessors", "probeStatus"}));
  EXPECT_EQ(Keys(d["gpu"]),
            (std::vector<std::string>{"model", "driverDeviceName", "vendorId", "deviceId", "subsystemId", "revision",
                                      "driverProvider", "driverVersion", "driverDate", "probeStatus", "capabilities"}));
  EXPECT_EQ(Keys(d["gpu"]["capabilities"]),
            (std::vector<std::string>{"d3d11", "dxva", "h264", "hevc", "hevc10", "av1", "vp9", "vp910", "vc1",
                                      "h264mvc", "cuvidPossible", "quickSyncPossible"}));
  // Capabilities start as null, which JSON keeps apart from false. The key is printed on failure
  // because the loop would otherwise not tell which one differed.
  for (const auto& item : d["gpu"]["capabilities"].items()) EXPECT_TRUE(item.value().is_null()) << item.key();
  EXPECT_EQ(Keys(d["audio"]),
            (std::vector<std::string>{"hardwareBus", "vendorId", "deviceId", "subsystemId", "revision", "interfaceId",
                                      "functionId", "model", "driverDeviceName", "driverProvider", "driverVersion",
                                      "endpointType", "transport", "channels", "speakerMask", "probeStatus"}));
  // Sections start as "failed", so a probe that gives up early leaves a truthful status without
  // writing anything.
  for (const char* section : {"windows", "cpu", "gpu", "audio"}) EXPECT_EQ(d[section]["probeStatus"], "failed");
  EXPECT_EQ(d["audio"]["endpointType"], "unknown");
  EXPECT_EQ(d["audio"]["transport"], "unknown");

  // Python reads the text back with the same keys in the same order.
  const std::string path = Temp("document.json");
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before Python opens the file.
  std::ofstream(path, std::ios::binary) << SerialiseDocument(d);
  // The hook keeps each object as a list of pairs instead of a dict, so the printed order is that
  // of the text itself. The second print takes the last four keys of the audio section.
  EXPECT_EQ(Python("import json,sys; d=json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p); "
                   "print([k for k,_ in d]); print([k for k,_ in dict(d)['audio']][-4:])",
                   path),
            "['schemaVersion', 'consent', 'isTest', 'pack', 'windows', 'cpu', 'gpu', 'audio']\n"
            "['transport', 'channels', 'speakerMask', 'probeStatus']\n");
}

// The limit counts UTF-8 bytes, not wide characters: 31 letters and one "é" are 32 characters but
// 33 bytes, and just fit a limit of 33. Runs of white space become one space, and the ends are
// trimmed before the cut.
TEST(SurveyDocumentTest, TextIsCleanedAndCutWithoutSplittingACharacter) {
  const struct {
    std::wstring text;
    size_t max;
    std::string clean;
  } cases[] = {
      {L"  Realtek\tHD\nAudio \x7F ", 256, "Realtek HD Audio"},
      {L" \t \t ", 32, ""},
      {std::wstring(40, L'a'), 32, std::string(32, 'a')},
      // The 32nd byte falls inside "é" (2 bytes at 31 and 32): cut before it.
      {std::wstring(30, L'a') + L"x\u00e9yz", 32, std::string(30, 'a') + "x"},
      {std::wstring(31, L'a') + L"\u00e9", 33, std::string(31, 'a') + "\xC3\xA9"},
      {L"GPU \U0001F680", 7, "GPU "},  // a 4-byte character that does not fit (the cut comes after the trim)
      {std::wstring(L"bad ") + static_cast<wchar_t>(0xD800), 32, ""},  // not Unicode
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeText(c.text, c.max), c.clean) << c.max;
  // Text with nothing left after cleaning becomes null rather than an empty string.
  EXPECT_TRUE(TextOrNull(L" \t", 64).is_null());
  EXPECT_EQ(TextOrNull(L" Model ", 64), "Model");
  EXPECT_EQ(StrictUtf8ToWide("caf\xC3\xA9"), L"caf\u00e9");
  // 0xE9 opens a three-byte sequence that never follows, so the whole text is refused. The result
  // equals that for empty input, and a caller cannot tell the two apart.
  EXPECT_EQ(StrictUtf8ToWide("caf\xE9"), L"");
  EXPECT_EQ(StrictUtf8ToWide(""), L"");
}

TEST(SurveyDocumentTest, ThePackComesFromTheContextFile) {
  const std::string path = Temp("context.ini");
  // Three cases in one file: a version of 40 characters that is cut to 32, an edition of white
  // space that ends up empty instead of falling back to "Standard", and a plain value.
  std::ofstream(path, std::ios::binary) << "[Survey]\nPackVersion=" << std::string(40, '7')
                                        << "\nEdition= \t \nPlayerArchitecture=x64\n";
  const Document d = NewDocument(false, qmv::platform::Utf8ToWide(path));
  EXPECT_EQ(d["pack"]["version"], std::string(32, '7'));
  EXPECT_EQ(d["pack"]["edition"], "");
  EXPECT_EQ(d["pack"]["playerArchitecture"], "x64");
  EXPECT_EQ(d["isTest"], false);
  EXPECT_EQ(ReadSurveySetting(qmv::platform::Utf8ToWide(path), L"AudioEndpointId", L""), L"");
  // Nothing creates this file, so the version falls back to the default of a new document.
  EXPECT_EQ(NewDocument(false, qmv::platform::Utf8ToWide(Temp("missing.ini")))["pack"]["version"], "5.5.5");
}

TEST(SurveyDocumentTest, TheTextIsUtf8WithTwoSpacesAndNoFinalLineBreak) {
  Document d = Document::object();
  d["name"] = "Caf\xC3\xA9 \"quoted\"\x01";
  d["empty"] = Document::object();
  EXPECT_EQ(SerialiseDocument(d), "{\n  \"name\": \"Caf\xC3\xA9 \\\"quoted\\\"\\u0001\",\n  \"empty\": {}\n}");
}

TEST(SurveyDocumentTest, WindowsIsTheOneVersionTheLayerAnswers) {
  // The null revision expected here depends on the UBR value not being in the registry yet, so
  // this check has to come before the writes below.
  Document windows = ProbeWindows();
  EXPECT_EQ(windows, Document::parse(R"({"version":"Windows 10","build":19045,"revision":null,
                                          "architecture":"x64","probeStatus":"ok"})"));
  // An update revision is read only as a 32-bit number.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The right digits under the wrong registry type: the revision stays null instead of being
  // parsed from text.
  const wchar_t text[] = L"3693";
  ASSERT_EQ(RegSetValueExW(key, L"UBR", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)), ERROR_SUCCESS);
  EXPECT_TRUE(ProbeWindows()["revision"].is_null());
  const DWORD revision = 3693;
  ASSERT_EQ(RegSetValueExW(key, L"UBR", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&revision), sizeof(revision)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(ProbeWindows()["revision"], 3693);
}

// A document is written whole or not at all.
TEST(SurveyDocumentTest, DocumentFilesAreWholeAndWithinTheLimit) {
  // One path serves the whole test, because the refused write further down must find an earlier
  // document to leave alone.
  const std::wstring folder = qmv::platform::Utf8ToWide(std::getenv("TMPDIR"));
  const std::wstring path = folder + L"/survey.json";
  const std::string text = SerialiseDocument(NewDocument(false, L""));
  ASSERT_TRUE(WriteDocumentFile(path, text));
  std::string read;
  ASSERT_TRUE(ReadDocumentFile(path, &read));
  EXPECT_EQ(read, text);
  // Over the limit: refused, and the earlier document stays as it was.
  EXPECT_FALSE(WriteDocumentFile(path, std::string(kMaxDocumentBytes + 1, 'x')));
  ASSERT_TRUE(ReadDocumentFile(path, &read));
  EXPECT_EQ(read, text);
  // A folder that does not exist: no file, and no partial file left behind.
  EXPECT_FALSE(WriteDocumentFile(folder + L"/missing/survey.json", text));
  // Counts names containing "partial" directly in the temporary folder; the iterator does not
  // descend into subfolders.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::getenv("TMPDIR")))
    entries += entry.path().filename().string().find("partial") != std::string::npos;
  EXPECT_EQ(entries, 0u);
  // Reading: the limit exactly is fine, one byte more or no file is not.
  std::ofstream(std::string(std::getenv("TMPDIR")) + "/big.json", std::ios::binary)
      << std::string(kMaxDocumentBytes, ' ');
  EXPECT_TRUE(ReadDocumentFile(folder + L"/big.json", &read));
  EXPECT_EQ(read.size(), kMaxDocumentBytes);
  // Append mode adds a single byte to the file that was just accepted, which takes it to
  // kMaxDocumentBytes + 1.
  std::ofstream(std::string(std::getenv("TMPDIR")) + "/big.json", std::ios::app) << ' ';
  EXPECT_FALSE(ReadDocumentFile(folder + L"/big.json", &read));
  EXPECT_FALSE(ReadDocumentFile(folder + L"/none.json", &read));
}
