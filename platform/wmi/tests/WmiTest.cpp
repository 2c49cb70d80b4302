// The in-process WMI service: connection, the WQL subset, rows from the
// machine's facts and delayed rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/oleauto.h"
#include "platform/devices/tests/VirtualDevices.h"
#include "platform/sysinfo/tests/MachineTree.h"
#include "platform/wmi/wbemcli.h"

using qmv::platform::machine::testing::CpuInfo;
using qmv::platform::machine::testing::MachineTree;

namespace {

// Returns an empty pointer when the connection fails and leaves the check to the test; result
// receives the HRESULT if the caller wants it. The EXPECT form is needed because the ASSERT macros
// only work in functions that return void.
CComPtr<IWbemServices> Connect(const wchar_t* ns = L"ROOT\\CIMV2", HRESULT* result = nullptr) {
  CComPtr<IWbemLocator> locator;
  EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  CComPtr<IWbemServices> services;
  if (!locator) return services;
  BSTR name = SysAllocString(ns);
  const HRESULT hr = locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(name);
  if (result) *result = hr;
  return services;
}

// The strings are allocated as BSTRs because ExecQuery takes that type, and freed here whatever
// the outcome. On success the caller owns the enumerator.
HRESULT Query(IWbemServices* services, const wchar_t* wql, IEnumWbemClassObject** result,
              const wchar_t* language = L"WQL") {
  BSTR lang = SysAllocString(language);
  BSTR text = SysAllocString(wql);
  const HRESULT hr =
      services->ExecQuery(lang, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, result);
  SysFreeString(lang);
  SysFreeString(text);
  return hr;
}

// Each row as "name=value" texts of the asked properties, "<null>" for null,
// "#n" for numbers (with the variant and CIM types checked).
std::vector<std::vector<std::string>> Rows(IWbemServices* services, const wchar_t* wql,
                                           const std::vector<const wchar_t*>& names) {
  std::vector<std::vector<std::string>> rows;
  CComPtr<IEnumWbemClassObject> enumerator;
  EXPECT_EQ(Query(services, wql, &enumerator), S_OK) << wql;
  if (!enumerator) return rows;
  // Fetches one row per call until the rows run out.
  for (;;) {
    IWbemClassObject* row = nullptr;
    ULONG returned = 0;
    const HRESULT hr = enumerator->Next(WBEM_INFINITE, 1, &row, &returned);
    // With an infinite wait a time-out cannot occur, so getting no row has to mean the end of the
    // results.
    if (returned == 0) {
      EXPECT_EQ(hr, WBEM_S_FALSE);
      break;
    }
    std::vector<std::string> values;
    for (const wchar_t* name : names) {
      VARIANT v;
      CIMTYPE type = 0;
      EXPECT_EQ(row->Get(name, 0, &v, &type, nullptr), S_OK);
      std::string text;
      if (v.vt == VT_NULL) {
        text = "<null>";
      } else if (v.vt == VT_BSTR) {
        EXPECT_EQ(type, CIM_STRING);
        // Narrows each character on its own, which suits the plain ASCII texts compared here.
        for (const wchar_t* p = v.bstrVal; *p; ++p) text += static_cast<char>(*p);
      } else {
        EXPECT_EQ(v.vt, VT_I4);
        EXPECT_EQ(type, CIM_UINT32);
        // The cast undoes the signed form in which uint32 values travel.
        text = "#" + std::to_string(static_cast<uint32_t>(v.lVal));
      }
      // Frees the string that Get allocated, so it has to come after the text is copied.
      VariantClear(&v);
      values.push_back(text);
    }
    row->Release();
    rows.push_back(values);
  }
  return rows;
}

// Gives each test an initialised COM. The smart pointers are locals of the test bodies, so they
// are released before TearDown uninitialises it.
class WmiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    // Clears the delay that one test sets; otherwise later queries in this process would wait for
    // their rows as well.
    unsetenv("QMV_WMI_ROW_DELAY_MS");
    CoUninitialize();
  }
};

TEST_F(WmiTest, ProcessorRowsArePackages) {
  MachineTree tree;
  // Written before the query because the rows are built while ExecQuery runs. Two packages of 8
  // cores with 2 threads each should give two equal rows with 8 cores and 16 logical processors.
  tree.Write("/proc/cpuinfo", CpuInfo(2, 8, 2, "GenuineIntel", "Xeon Test @ 2.10GHz"));
  CComPtr<IWbemServices> services = Connect();
  ASSERT_TRUE(services);
  const auto rows = Rows(services,
                         L"SELECT Name, Manufacturer, NumberOfCores, NumberOfLogicalProcessors FROM Win32_Processor",
                         {L"Name", L"Manufacturer", L"NumberOfCores", L"NumberOfLogicalProcessors"});
  const std::vector<std::string> socket = {"Xeon Test @ 2.10GHz", "GenuineIntel", "#8", "#16"};
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{socket, socket}));
  // WHERE picks rows by a string property, ignoring case.
  EXPECT_EQ(Rows(services, L"select DeviceID from win32_processor where deviceid = 'cpu1'", {L"DeviceID"}),
            (std::vector<std::vector<std::string>>{{"CPU1"}}));
  // A filter that matches nothing is still a successful query; Rows checks for S_OK itself.
  EXPECT_TRUE(Rows(services, L"SELECT * FROM Win32_Processor WHERE DeviceID='CPU9'", {L"Name"}).empty());
}

TEST_F(WmiTest, PropertiesNotSelectedAreNotThere) {
  MachineTree tree;
  tree.Write("/proc/cpuinfo", CpuInfo(1, 2, 1));
  CComPtr<IWbemServices> services = Connect();
  CComPtr<IEnumWbemClassObject> enumerator;
  ASSERT_EQ(Query(services, L"SELECT Name FROM Win32_Processor", &enumerator), S_OK);
  CComPtr<IWbemClassObject> row;
  ULONG returned = 0;
  // No delay is set, so the row is due at once and the time-out is not used up.
  ASSERT_EQ(enumerator->Next(1000, 1, &row, &returned), S_OK);
  ASSERT_EQ(returned, 1u);
  VARIANT v;
  // The class has this property but the query did not select it, so it has to look the same as the
  // unknown name below.
  EXPECT_EQ(row->Get(L"NumberOfCores", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
  EXPECT_EQ(row->Get(L"Bogus", 0, &v, nullptr, nullptr), WBEM_E_NOT_FOUND);
}

TEST_F(WmiTest, QueriesOutsideTheSubsetAreRefused) {
  CComPtr<IWbemServices> services = Connect();
  ASSERT_TRUE(services);
  struct Case {
    const wchar_t* wql;
    HRESULT expected;
  };
  // The cases fail at different stages. The unclosed quote stops the tokeniser, a comma before
  // FROM leaves a name missing, and LIKE stands where = is required. The unknown properties are
  // found only after the class has been looked up.
  const Case cases[] = {
      {L"SELECT Name FROM Win32_Nothing", WBEM_E_INVALID_CLASS},
      {L"SELECT Name, FROM Win32_Processor", WBEM_E_INVALID_QUERY},
      {L"SELECT FROM Win32_Processor", WBEM_E_INVALID_QUERY},
      {L"SELECT Name Win32_Processor", WBEM_E_INVALID_QUERY},
      {L"SELECT Bogus FROM Win32_Processor", WBEM_E_INVALID_QUERY},
      {L"SELECT Name FROM Win32_Processor WHERE Name = 'x", WBEM_E_INVALID_QUERY},
      {L"SELECT Name FROM Win32_Processor WHERE Name LIKE 'x'", WBEM_E_INVALID_QUERY},
      {L"SELECT Name FROM Win32_Processor WHERE Bogus = 'x'", WBEM_E_INVALID_QUERY},
      {L"DELETE FROM Win32_Processor", WBEM_E_INVALID_QUERY},
  };
  for (const Case& c : cases) {
    // Starts non-null so that the check below proves the pointer is cleared on failure.
    IEnumWbemClassObject* enumerator = reinterpret_cast<IEnumWbemClassObject*>(1);
    EXPECT_EQ(Query(services, c.wql, &enumerator), c.expected) << std::wstring(c.wql).size();
    EXPECT_EQ(enumerator, nullptr);
  }
  IEnumWbemClassObject* enumerator = nullptr;
  // The query itself is valid, so only the language can be the cause of the error.
  EXPECT_EQ(Query(services, L"SELECT Name FROM Win32_Processor", &enumerator, L"SQL"), WBEM_E_INVALID_QUERY_TYPE);
}

TEST_F(WmiTest, OnlyTheLocalCimv2Namespace) {
  HRESULT hr = S_OK;
  // Tests the local prefix and lower case together.
  EXPECT_TRUE(Connect(L"\\\\.\\root\\cimv2", &hr));
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(Connect(L"ROOT\\WMI", &hr));
  EXPECT_EQ(hr, WBEM_E_INVALID_NAMESPACE);
  CComPtr<IWbemServices> services = Connect();
  // Process-wide security is set once; later calls are too late.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                       EOAC_NONE, nullptr);
  // The first call's result is ignored because security may already have been set in this process;
  // after it, the second has to be too late in either case.
  EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr),
            RPC_E_TOO_LATE);
  EXPECT_EQ(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE),
            S_OK);
  EXPECT_EQ(CoSetProxyBlanket(nullptr, 0, 0, nullptr, 0, 0, nullptr, 0), E_INVALIDARG);
}

TEST_F(WmiTest, DelayedRowsTimeOutAndCanBeAskedAgain) {
  MachineTree tree;
  tree.Write("/proc/cpuinfo", CpuInfo(2, 1, 1));
  // A service that takes a minute a row: asking with a short time-out gets
  // nothing, and says so without ending the results.
  setenv("QMV_WMI_ROW_DELAY_MS", "60000", 1);
  // The delay is read when the query runs, so the variable has to be set before Query.
  CComPtr<IWbemServices> services = Connect();
  CComPtr<IEnumWbemClassObject> enumerator;
  ASSERT_EQ(Query(services, L"SELECT Name FROM Win32_Processor", &enumerator), S_OK);
  // The second attempt shows that a time-out neither uses up the row nor ends the enumeration.
  for (int attempt = 0; attempt < 2; ++attempt) {
    IWbemClassObject* row = nullptr;
    // Starts at 7 so that the 0 below must have been written by Next.
    ULONG returned = 7;
    EXPECT_EQ(enumerator->Next(WBEM_NO_WAIT, 1, &row, &returned), WBEM_S_TIMEDOUT);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(row, nullptr);
  }
}

TEST_F(WmiTest, DisplayRowsComeFromTheDeviceTree) {
  MachineTree tree;
  qmv::platform::devices::testing::AddStandardDevices(tree);
  CComPtr<IWbemServices> services = Connect();
  const auto controllers =
      Rows(services, L"SELECT Name, PNPDeviceID, DriverVersion, DriverDate FROM Win32_VideoController",
           {L"PNPDeviceID", L"DriverVersion", L"DriverDate"});
  ASSERT_EQ(controllers.size(), 1u);
  // Searching backwards from position 0 tests for a prefix, so whatever follows the last backslash
  // of the ID is left open.
  EXPECT_EQ(controllers[0][0].rfind("PCI\\VEN_10DE&DEV_2504&SUBSYS_87F41043&REV_A1\\", 0), 0u) << controllers[0][0];
  EXPECT_EQ(controllers[0][1], "6.1.0-test");
  // DriverDate is a declared property without a value, so it can be selected and reads as null.
  EXPECT_EQ(controllers[0][2], "<null>");
  // DeviceClass is used in the filter but not selected, which works because rows are filtered
  // before the selection is applied.
  const auto drivers = Rows(services,
                            L"SELECT DeviceID, DeviceName, DriverProviderName FROM Win32_PnPSignedDriver "
                            L"WHERE DeviceClass='DISPLAY'",
                            {L"DeviceID", L"DriverProviderName"});
  ASSERT_EQ(drivers.size(), 1u);
  // Both classes take their ID from the same device, so a caller can join their rows on it.
  EXPECT_EQ(drivers[0][0], controllers[0][0]);
  EXPECT_EQ(drivers[0][1], "nouveau");
  EXPECT_EQ(Rows(services, L"SELECT DeviceID FROM Win32_PnPSignedDriver WHERE DeviceClass='MEDIA'", {L"DeviceID"})
                .size(),
            2u);
}

// This machine: one row per package, as lscpu counts them.
TEST_F(WmiTest, ThisMachineAgreesWithLscpu) {
  // The C locale keeps the labels in English, as the lookups below need.
  FILE* p = popen("LC_ALL=C lscpu 2>/dev/null", "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  auto field = [&](const std::string& name) {
    // The leading newline ties the label to the start of a line, so that it cannot match inside
    // another one.
    const size_t at = out.find("\n" + name + ":");
    if (at == std::string::npos) return std::string();
    // Skips the newline, the label and the colon, which is the label's length plus 2, and then the
    // padding before the value.
    size_t start = out.find_first_not_of(" \t", at + name.size() + 2);
    return out.substr(start, out.find('\n', start) - start);
  };
  const std::string model = field("Model name");
  const std::string sockets = field("Socket(s)");
  // Some machines report no model or socket count; there is then nothing to compare with, so the
  // test is skipped rather than failed.
  if (model.empty() || sockets.empty()) GTEST_SKIP() << "lscpu names no model or sockets here";
  CComPtr<IWbemServices> services = Connect();
  const auto rows = Rows(services, L"SELECT Name FROM Win32_Processor", {L"Name"});
  EXPECT_EQ(std::to_string(rows.size()), sockets);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0][0], model);
}

}  // namespace
