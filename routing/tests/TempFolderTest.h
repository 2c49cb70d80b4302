// A test with a folder of its own under the temporary folder, removed after
// the test: for the side files the routing code looks for.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/atlstr.h"

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("qmv_routing_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Writes `bytes` to `name` in the folder and returns its path.
  CStringW Write(const std::string& name, const std::string& bytes = "x") {
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
    return PathOf(name);
  }
  CStringW PathOf(const std::string& name) const { return CStringW((m_dir / name).wstring().c_str()); }
  CStringW Dir() const { return CStringW(m_dir.wstring().c_str()); }

  std::filesystem::path m_dir;
};
