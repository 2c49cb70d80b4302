// The WMI runner, the row readers and the processor probe over the
// in-process WMI service and virtual machines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/sysinfo/tests/MachineTree.h"
#include "platform/wmi/WmiClasses.h"
#include "survey/gearcensus/Wmi.h"

using qmv::platform::machine::testing::CpuInfo;
using qmv::platform::machine::testing::MachineTree;
namespace wmi = qmv::platform::wmi;

namespace {

// Gives each test its own COM session. Connections are locals of the test bodies, so they are
// released before TearDown closes COM.
class WmiProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    // The delay is an environment variable of the process, so without this it would slow the
    // queries of later tests.
    unsetenv("QMV_WMI_ROW_DELAY_MS");
    CoUninitialize();
  }
};

TEST_F(WmiProbeTest, TwoSocketsSumTheirCores) {
  MachineTree tree;
  // Two sockets of 8 cores with 2 threads each: 2 x 8 = 16 cores and 16 x 2 = 32 logical
  // processors. The spaces and the tab in the model name show that it passes through text
  // cleaning.
  tree.Write("/proc/cpuinfo", CpuInfo(2, 8, 2, "GenuineIntel", "  Intel(R) Xeon(R) Test\tCPU  "));
  const gearcensus::WmiConnection connection = gearcensus::OpenWmiConnection();
  ASSERT_NE(connection.get(), nullptr);
  const gearcensus::Document cpu = gearcensus::ProbeCpu(connection);
  // Comparing the dumped text checks the order of the keys as well as their values.
  EXPECT_EQ(cpu.dump(), R"({"model":"Intel(R) Xeon(R) Test CPU","manufacturer":"GenuineIntel","physicalCores":16,)"
                        R"("logicalProcessors":32,"probeStatus":"ok"})");
}

TEST_F(WmiProbeTest, NoConnectionOrNoRowsLeaveTheDefaults) {
  const std::string defaults = gearcensus::CpuSection().dump();
  // An empty connection is valid input for the probe and gives the untouched section.
  EXPECT_EQ(gearcensus::ProbeCpu(gearcensus::WmiConnection()).dump(), defaults);
  MachineTree tree;  // a machine whose /proc/cpuinfo cannot be read
  EXPECT_EQ(gearcensus::ProbeCpu(gearcensus::OpenWmiConnection()).dump(), defaults);
  // False means that the query could not be run, here for want of a connection and below because
  // the class is unknown.
  EXPECT_FALSE(gearcensus::RunWmiQuery(gearcensus::WmiConnection(), L"SELECT Name FROM Win32_Processor",
                                       [](IWbemClassObject*) { return true; }));
  EXPECT_FALSE(gearcensus::RunWmiQuery(gearcensus::OpenWmiConnection(), L"SELECT Name FROM Win32_Nothing",
                                       [](IWbemClassObject*) { return true; }));
}

TEST_F(WmiProbeTest, SlowRowsAreWaitedForAndAHungServiceIsLeft) {
  MachineTree tree;
  tree.Write("/proc/cpuinfo", CpuInfo(2, 4, 1, "AuthenticAMD", "Slow CPU"));
  // Rows a little slower than one fetch's wait still arrive.
  setenv("QMV_WMI_ROW_DELAY_MS", "700", 1);
  // Two sockets of 4 cores give 8, so both delayed rows must have been counted.
  EXPECT_EQ(gearcensus::ProbeCpu(gearcensus::OpenWmiConnection())["physicalCores"], 8);
  // A service that never answers in time: the runner gives up and the
  // section keeps its defaults.
  setenv("QMV_WMI_ROW_DELAY_MS", "600000", 1);
  int rows = 0;
  // The result is true although no row arrives: it says that the query was started, not that it
  // delivered anything. Callers have to judge by the rows they saw.
  EXPECT_TRUE(gearcensus::RunWmiQuery(gearcensus::OpenWmiConnection(), L"SELECT Name FROM Win32_Processor",
                                      [&](IWbemClassObject*) { return ++rows, true; }));
  EXPECT_EQ(rows, 0);
}

TEST_F(WmiProbeTest, HandlerStopsTheQuery) {
  MachineTree tree;
  tree.Write("/proc/cpuinfo", CpuInfo(3, 1, 1));
  int rows = 0;
  // The handler returns true for the first row (1 < 2) and false for the second (2 < 2), so the
  // third of the three processors is never delivered.
  EXPECT_TRUE(gearcensus::RunWmiQuery(gearcensus::OpenWmiConnection(), L"SELECT Name FROM Win32_Processor",
                                      [&](IWbemClassObject*) { return ++rows < 2; }));
  EXPECT_EQ(rows, 2);
}

TEST_F(WmiProbeTest, RowReaders) {
  // One property value with what both readers must make of it. Numbers are read from the leading
  // digits after white space, so "  42 cores" gives 42 and "x12" gives 0, and a number too large
  // for 32 bits stops at 0xFFFFFFFF.
  struct Case {
    wmi::Value value;
    CIMTYPE type;
    std::wstring text;
    uint32_t number;
  };
  const Case cases[] = {
      {wmi::Value::Of(std::wstring(L"  42 cores")), CIM_STRING, L"  42 cores", 42},
      {wmi::Value::Of(std::wstring(L"\t7")), CIM_STRING, L"\t7", 7},
      {wmi::Value::Of(std::wstring(L"x12")), CIM_STRING, L"x12", 0},
      {wmi::Value::Of(std::wstring(L"")), CIM_STRING, L"", 0},
      {wmi::Value::Of(std::wstring(L"99999999999")), CIM_STRING, L"99999999999", 0xFFFFFFFFu},
      {wmi::Value::Of(uint32_t{12}), CIM_UINT32, L"", 12},
      // Delivered as VT_I4: past 2^31 it reads as a negative number, so 0.
      {wmi::Value::Of(uint32_t{0x80000000u}), CIM_UINT32, L"", 0},
      {wmi::Value{}, CIM_STRING, L"", 0},
  };
  std::vector<wmi::Row> rows;
  for (const Case& c : cases) rows.push_back({{L"Prop", c.value}});
  // The rows are captured by value, so the registered class does not refer to a local of this test
  // after it ends.
  wmi::RegisterClass({L"QMV_TestReaders", {{L"Prop", CIM_STRING}}, [rows] { return rows; }});
  size_t index = 0;
  // The handler relies on rows arriving in the order of the cases, as index is its sole link
  // between the two.
  gearcensus::RunWmiQuery(gearcensus::OpenWmiConnection(), L"SELECT Prop FROM QMV_TestReaders",
                          [&](IWbemClassObject* row) {
                            EXPECT_EQ(gearcensus::ReadWmiString(row, L"Prop"), cases[index].text) << index;
                            EXPECT_EQ(gearcensus::ReadWmiNumber(row, L"Prop"), cases[index].number) << index;
                            EXPECT_EQ(gearcensus::ReadWmiString(row, L"Missing"), L"");
                            EXPECT_EQ(gearcensus::ReadWmiNumber(row, L"Missing"), 0u);
                            ++index;
                            return true;
                          });
  // Without this count a query that delivered no rows would pass, since the other checks run
  // inside the handler.
  EXPECT_EQ(index, std::size(cases));
}

}  // namespace
