// The filter-graph log, in a process of its own because it is opened once per
// process: the lines that building a graph writes, their time stamps and line
// ends, and names carrying "%".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "common/PlayerLog.h"
#include "graph/FGManager.h"
#include "graph/FilterGraphLog.h"
#include "graph/tests/GraphTestSupport.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace qmv::graph::testing {
namespace {

namespace fs = std::filesystem;

fs::path Folder() {
  static const fs::path folder = fs::temp_directory_path() / ("qmv_graph_log_" + std::to_string(::getpid()));
  return folder;
}

bool LogSettings(PlayerLogSettings& settings) {
  settings.debugLogMask = 2;
  settings.settingsFolder = Folder().wstring().c_str();
  return true;
}

class CNamedManager : public CFGManager {
 public:
  CNamedManager() : CFGManager(L"Logged", L"", nullptr, true) {
    auto* filter = new CPlainFilter(GUID_NULL, L"100% sure", MERIT64(MERIT_NORMAL));
    filter->AddMediaTypePair(MEDIATYPE_Stream, GUID_NULL);
    m_transform.emplace_back(filter);
  }
};

TEST(FilterGraphLog, BuildingAGraphWritesTimedLines) {
  fs::remove_all(Folder());
  SetPlayerLogSettingsSource(&LogSettings);
  ASSERT_TRUE(IsFilterGraphLogOn());

  const fs::path media = fs::temp_directory_path() / ("qmv_graph_log_" + std::to_string(::getpid()) + ".bin");
  std::ofstream(media, std::ios::binary) << "nothing anyone reads";
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  auto* manager = new CNamedManager();
  manager->NonDelegatingAddRef();
  EXPECT_TRUE(FAILED(manager->RenderFile(media.wstring().c_str(), nullptr)));
  manager->NonDelegatingRelease();
  CoUninitialize();
  fs::remove(media);
  ASSERT_NE(nullptr, OpenFilterGraphLog());
  fflush(OpenFilterGraphLog());

  std::ifstream in(Folder() / "filtergraph.log", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // Every line: a time stamp, the message, CR LF.
  std::vector<std::string> messages;
  const std::regex line(R"(^\d\d:\d\d:\d\d\.\d\d\d: (.*)\r$)");
  std::istringstream lines(all);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    messages.push_back(m[1]);
  }
  const std::vector<std::string> expected = {
      "Building filter graph (preview)", "AddSourceFilter: trying File Source (Async.)",
      "AddSourceFilter: success",        "Trying 100% sure",
      "Filter creation failed",          "Graph building failure: 0x80040218",
  };
  // In this order, with whatever registered filters were tried in between.
  size_t next = 0;
  for (const std::string& m : messages)
    if (next < expected.size() && m == expected[next]) ++next;
  EXPECT_EQ(expected.size(), next) << all;
  EXPECT_EQ(expected.back(), messages.back());
  fs::remove_all(Folder());
}

}  // namespace
}  // namespace qmv::graph::testing
