// Milestones reach the file named by QMV_MILESTONES once per name, stamped
// with the monotonic clock, and nothing is written for names out of bounds.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/milestones.h"
#include "platform/testing/TestEnvironment.h"

namespace {

long long MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

TEST(MilestonesTest, EachNameIsWrittenOnceWithTheMonotonicTime) {
  // The file is named by the environment the process had at its first mark.
  QMV_TEST_IN_OWN_PROCESS();
  const std::string file = (qmv::testing::MakeTestDir("milestones") / "marks.txt").string();
  setenv("QMV_MILESTONES", file.c_str(), 1);
  const long long before = MonotonicNow();
  qmv::platform::MarkMilestone("first-audio");
  qmv::platform::MarkMilestone("first-audio");
  qmv::platform::MarkMilestone("");
  qmv::platform::MarkMilestone(nullptr);
  qmv::platform::MarkMilestone(std::string(64, 'x').c_str());
  qmv::platform::MarkMilestone("first-frame");
  const long long after = MonotonicNow();

  std::ifstream in(file);
  std::vector<std::string> names;
  long long previous = before;
  long long stamp = 0;
  std::string name;
  while (in >> stamp >> name) {
    EXPECT_GE(stamp, previous) << name;
    EXPECT_LE(stamp, after) << name;
    previous = stamp;
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"first-audio", "first-frame"}));
}

}  // namespace
