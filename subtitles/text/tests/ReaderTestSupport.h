// Subtitle files written by the tests into a private folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/text/atlstr.h"

// Gives a test its own folder, made before the body runs and removed with its contents afterwards;
// Write fills it and returns the path in the form the readers take.
class SubtitleFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("subtitles_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  CString Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return Path(name);
  }
  CString Path(const std::string& name) const {
    return CString(qmv::platform::Utf8ToWide((dir / name).string()).c_str());
  }

  std::filesystem::path dir;
};
