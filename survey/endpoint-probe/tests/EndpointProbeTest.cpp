#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/testing/TestEnvironment.h"
#include "survey/endpoint-probe/EndpointProbe.h"

using namespace endpoint_probe;

namespace {

// A name with carriage returns that would start a section of its own.
const char kEndpoints[] =
    "[endpoint]\nid = {spk}\nname = Speakers\ndefault = 1\nform_factor = 1\nchannels = 2\n"
    "[endpoint]\nid = {mic}\nname = Microphone\nflow = capture\n"
    "[endpoint]\nid = {bare}\nomit = name, form_factor\nchannels = 6\n"
    "[endpoint]\nid = {noid}\nname = Hidden\nomit = id\n"
    "[endpoint]\nid = {off}\nname = Off\nstate = disabled\n"
    "[endpoint]\nid = {evil}\nname = Line\r[Devices]\rCount=99\nform_factor = 8\n"
    "[endpoint]\nid = {hdmi}\nname = Television\nform_factor = 9\nchannels = 8\n";

void UseEndpoints(const std::string& text) {
  const auto path = qmv::testing::MakeTestDir("endpoints") / "endpoints.ini";
  std::ofstream(path, std::ios::binary) << text;
  setenv("QMV_AUDIO_ENDPOINTS", path.c_str(), 1);
  qmv::platform::audio::ReloadAudioEndpoints();
}

std::string Folder() { return qmv::testing::MakeTestDir("probe").string(); }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The INI text as the program should write it: a mark, then UTF-16 LE.
std::string Ini(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

int Probe(std::vector<std::wstring> arguments) {
  arguments.insert(arguments.begin(), L"endpoint-probe");
  std::vector<const wchar_t*> argv;
  for (const std::wstring& a : arguments) argv.push_back(a.c_str());
  return RunEndpointProbe(static_cast<int>(argv.size()), argv.data());
}

std::wstring W(const std::string& text) { return qmv::platform::Utf8ToWide(text); }

std::string Python(const std::string& script, const std::string& path) {
  const std::string command = "python3 -c \"" + script + "\" '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  char line[512];
  while (fgets(line, sizeof(line), pipe.get())) out += line;
  return out;
}

}  // namespace

TEST(EndpointProbeTest, ListNamesEveryActiveOutputInDenseSections) {
  UseEndpoints(kEndpoints);
  const std::string path = Folder() + "/list.ini";
  ASSERT_EQ(Probe({L"--list", W(path)}), kDone);
  // The capture endpoint, the disabled one and the one whose id cannot be
  // read are left out without using up a number; a missing name reads
  // "Audio output"; the carriage returns of a name are written as spaces.
  EXPECT_EQ(Bytes(path), Ini(u"[Device0]\r\nName=Speakers\r\nId={spk}\r\n"
                             u"[Device1]\r\nName=Audio output\r\nId={bare}\r\n"
                             u"[Device2]\r\nName=Line [Devices] Count=99\r\nId={evil}\r\n"
                             u"[Device3]\r\nName=Television\r\nId={hdmi}\r\n"
                             u"[Devices]\r\nCount=4\r\n"));
  EXPECT_EQ(Python("import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
                   "c.read(sys.argv[1], encoding='utf-16'); "
                   "print(c.sections(), c['Devices']['Count'], c['Device2']['Name'])",
                   path),
            "['Device0', 'Device1', 'Device2', 'Device3', 'Devices'] 4 Line [Devices] Count=99\n");

  UseEndpoints("[endpoint]\nid = {tv}\nname = TV\n");
  ASSERT_EQ(Probe({L"--list", W(path)}), kDone);  // a second run starts from an empty file
  EXPECT_EQ(Bytes(path), Ini(u"[Device0]\r\nName=TV\r\nId={tv}\r\n[Devices]\r\nCount=1\r\n"));
}

TEST(EndpointProbeTest, ProbeDescribesTheConnection) {
  UseEndpoints(kEndpoints);
  const struct {
    const wchar_t* id;
    std::u16string text;
  } cases[] = {
      {L"{spk}",
       u"[Probe]\r\nDevice=Speakers\r\nChannels=2\r\nSuccess=true\r\nIsDigital=false\r\nIsHdmiOrDp=false\r\n"
       u"DigitalDetection=endpoint-form-factor\r\n"},
      {L"{evil}",
       u"[Probe]\r\nDevice=Line [Devices] Count=99\r\nChannels=2\r\nSuccess=true\r\nIsDigital=true\r\n"
       u"IsHdmiOrDp=false\r\nDigitalDetection=endpoint-form-factor\r\n"},
      {L"{hdmi}",
       u"[Probe]\r\nDevice=Television\r\nChannels=8\r\nSuccess=true\r\nIsDigital=true\r\n"
       u"IsHdmiOrDp=true\r\nDigitalDetection=endpoint-form-factor\r\n"},
      // No name and no form factor: an empty name, and nothing known.
      {L"{bare}",
       u"[Probe]\r\nDevice=\r\nChannels=6\r\nSuccess=false\r\nIsDigital=false\r\nIsHdmiOrDp=false\r\n"
       u"DigitalDetection=unknown\r\n"},
  };
  const std::string path = Folder() + "/probe.ini";
  for (const auto& c : cases) {
    ASSERT_EQ(Probe({L"--probe", W(path), c.id}), kDone) << c.id;
    EXPECT_EQ(Bytes(path), Ini(c.text)) << c.id;
  }
  // Not active, or no such endpoint: a failure, and only the mark is left.
  for (const wchar_t* id : {L"{off}", L"{nowhere}"}) {
    EXPECT_EQ(Probe({L"--probe", W(path), id}), kFailed) << id;
    EXPECT_EQ(Bytes(path), "\xFF\xFE") << id;
  }
}

TEST(EndpointProbeTest, UsageErrors) {
  UseEndpoints(kEndpoints);
  const std::string path = Folder() + "/usage.ini";
  EXPECT_EQ(Probe({L"--list"}), kUsage);
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::vector<std::vector<std::wstring>> calls = {
      {L"--LIST", W(path)},
      {L"-list", W(path)},
      {L"--probe", W(path)},
      {L"--probe", W(path), L"{spk}", L"extra"},
  };
  for (const auto& call : calls) {
    std::filesystem::remove(path);
    EXPECT_EQ(Probe(call), kUsage) << call[0] << L" " << call.size();
    EXPECT_EQ(Bytes(path), "\xFF\xFE");  // the file was made before the mode was looked at
  }
  // A file that cannot be made.
  EXPECT_EQ(Probe({L"--list", W(Folder() + "/no/such/folder/x.ini")}), kFailed);
}

// A bare file name: the mark and the values go into the one file in the
// current folder, not the values into the Windows folder.
TEST(EndpointProbeTest, ABareFileNameIsOneFileInTheCurrentFolder) {
  UseEndpoints(kEndpoints);
  const std::string folder = Folder();
  ASSERT_TRUE(SetCurrentDirectoryW(W(folder).c_str()));
  ASSERT_EQ(Probe({L"--probe", L"bare.ini", L"{spk}"}), kDone);
  const std::string bytes = Bytes(folder + "/bare.ini");
  ASSERT_GT(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(bytes.find(Ini(u"Channels=2").substr(2)), std::string::npos);
}

TEST(EndpointProbeTest, TheProgramGivesItsExitCodes) {
  UseEndpoints(kEndpoints);
  const std::string folder = Folder();
  const std::string path = folder + "/program.ini";
  const std::string said = folder + "/said.txt";
  auto run = [&](const std::string& arguments) {
    const int status =
        std::system((std::string(ENDPOINT_PROBE_PROGRAM) + " " + arguments + " >'" + said + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const std::string usage = "usage: endpoint-probe --list <ini file> | --probe <ini file> <endpoint id>\n";
  EXPECT_EQ(run("--list '" + path + "'"), kDone);
  EXPECT_EQ(Bytes(said).find("usage"), std::string::npos);  // the installer's runs say nothing of usage
  EXPECT_EQ(Bytes(path).substr(0, 2), "\xFF\xFE");
  EXPECT_NE(Bytes(path).find(Ini(u"Count=4").substr(2)), std::string::npos);
  EXPECT_EQ(run("--probe '" + path + "' '{off}'"), kFailed);
  EXPECT_EQ(Bytes(said).find("usage"), std::string::npos);
  // Bad arguments tell a person at a console how to call it.
  for (const std::string& arguments : {std::string("--list"), "--show '" + path + "'", "--probe '" + path + "'"}) {
    EXPECT_EQ(run(arguments), kUsage) << arguments;
    EXPECT_NE(Bytes(said).find(usage), std::string::npos) << arguments;
  }
}
