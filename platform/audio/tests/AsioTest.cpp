// The layer's ASIO drivers: virtual ones from a description and the driver of
// an ALSA hardware device, driven through IASIO as a host drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/audio/AsioDrivers.h"
#include "platform/audio/tests/AudioTestSupport.h"
#include "platform/base/utf.h"
#include "platform/registry/winreg.h"

namespace audio = qmv::platform::audio;

namespace {

// Replaces the process's set of described drivers. The variable has to be set before the reload,
// which is what makes the new text take effect.
void UseDrivers(const std::string& text) {
  auto path = qmv::testing::MakeTestDir("asio") / "drivers.ini";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the reload reads it.
  std::ofstream(path) << text;
  setenv("QMV_ASIO_DRIVERS", path.c_str(), 1);
  audio::ReloadAsioDrivers();
}

// Gives GUID_NULL for a name that is not listed, so a caller whose test depends on the driver
// should check for it or for a failed creation.
CLSID ClsidOf(const std::wstring& name) {
  for (const auto& d : audio::ListAsioDrivers()) {
    if (d.name == name) return d.clsid;
  }
  return GUID_NULL;
}

// ASIO has no interface identifier of its own: the class identifier is passed for both. The caller
// owns the one reference returned, or gets null after a failed expectation, as a function with a
// result cannot use ASSERT.
IASIO* CreateDriver(REFCLSID clsid) {
  // SUCCEEDED rather than S_OK, because a repeated call on the same thread answers S_FALSE.
  EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  IASIO* driver = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&driver)), S_OK);
  return driver;
}

// What the driver asked of the host; the callbacks carry no context.
struct Host {
  // The driver writes the addresses of both halves into these entries during createBuffers.
  std::vector<ASIOBufferInfo> buffers;
  // The size in bytes of one half, at the same index as in buffers. The test works it out itself,
  // since the driver returns addresses without sizes.
  std::vector<size_t> halfBytes;
  // Atomic, as are the fields after it, because the callbacks write them while the test's thread
  // polls them.
  std::atomic<int> switches{0};
  std::atomic<int> resets{0};
  std::atomic<double> newRate{0};
  std::atomic<bool> timeInfo{false};
  // Fills half `index` of channel `c` for switch `n`.
  std::function<void(size_t c, BYTE* half, size_t bytes, int n)> fill;
};
// Set by CreateBuffers. The Host must outlive the callbacks, so a test stops the driver or
// disposes its buffers before its Host goes out of scope.
Host* g_host = nullptr;

// Shared by both switch callbacks. The number of the switch is read before it is counted, so the
// first half is filled with n = 0.
void Fill(LONG index) {
  const int n = g_host->switches.load();
  for (size_t c = 0; c < g_host->buffers.size(); ++c) {
    auto* half = static_cast<BYTE*>(g_host->buffers[c].buffers[index]);
    // A half may be null when a driver is scripted to leave one out, and tests that only count
    // switches set no fill function.
    if (half && g_host->fill) g_host->fill(c, half, g_host->halfBytes[c], n);
  }
  // Counted after the filling, so a test that sees 6 knows that six halves are completely written.
  ++g_host->switches;
}
void BufferSwitch(LONG index, ASIOBool) { Fill(index); }
ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool) {
  g_host->timeInfo = true;
  Fill(index);
  return time;
}
void RateChanged(ASIOSampleRate rate) { g_host->newRate = rate; }
// For kAsioSelectorSupported, value holds the selector being asked about. Claiming time
// information here is what leads a driver to call BufferSwitchTimeInfo instead of BufferSwitch.
LONG Message(LONG selector, LONG value, void*, double*) {
  if (selector == kAsioSelectorSupported) return value == kAsioResetRequest || value == kAsioSupportsTimeInfo;
  if (selector == kAsioSupportsTimeInfo) return 1;
  if (selector == kAsioResetRequest) ++g_host->resets;
  return 0;
}
// Filled by position, so the order must match the members of ASIOCallbacks.
ASIOCallbacks g_callbacks{BufferSwitch, RateChanged, Message, BufferSwitchTimeInfo};

// Polls each millisecond for up to 10 seconds. The condition is tested before the deadline, and a
// timeout returns false so that the test fails instead of hanging.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Creates buffers for `outputs` with `size` samples each half.
ASIOError CreateBuffers(IASIO* driver, Host* host, const std::vector<LONG>& outputs, LONG size,
                        const std::vector<size_t>& halfBytes) {
  // Set before the driver learns of the callbacks, which reach the host only through this pointer.
  g_host = host;
  host->buffers.clear();
  // Each entry asks for an output by its channel number. Its place in the vector, not that number,
  // is the index that fill receives.
  for (LONG o : outputs) host->buffers.push_back({ASIOFalse, o, {nullptr, nullptr}});
  host->halfBytes = halfBytes;
  // The result is returned unchecked, as several tests expect a refusal.
  return driver->createBuffers(host->buffers.data(), static_cast<LONG>(outputs.size()), size, &g_callbacks);
}

// Any failure, be it a missing key, a missing value, another type or text over 255 characters,
// reads as "<missing>", so that callers can compare plain strings.
std::wstring ReadString(const std::wstring& key, const wchar_t* value) {
  WCHAR text[256] = {};
  DWORD bytes = sizeof text;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return text;
}

TEST(AsioDrivers, VirtualDriversAreListedAndCreatedByClassIdentifier) {
  UseDrivers(
      "[driver]\nname = Quor Virtual ASIO\ndescription = Test driver\nclsid = {5D1F3A10-7C2B-4E55-9A61-0B7C9E2D4F11}\n"
      "[driver]\nname = Second\n");
  auto drivers = audio::ListAsioDrivers();
  // A lower bound, so that further drivers in the list do not fail the test.
  ASSERT_GE(drivers.size(), 2u);
  const CLSID first = ClsidOf(L"Quor Virtual ASIO");
  WCHAR text[64] = {};
  StringFromGUID2(first, text, 64);
  EXPECT_STREQ(text, L"{5D1F3A10-7C2B-4E55-9A61-0B7C9E2D4F11}");
  EXPECT_EQ(ReadString(L"SOFTWARE\\ASIO\\Quor Virtual ASIO", L"CLSID"), text);
  EXPECT_EQ(ReadString(L"SOFTWARE\\ASIO\\Quor Virtual ASIO", L"Description"), L"Test driver");
  // This driver was given neither identifier nor description: the first is derived and the second
  // falls back to the name. The identifier is kept to compare after the reload below.
  const CLSID second = ClsidOf(L"Second");
  ASSERT_NE(second, GUID_NULL);
  EXPECT_EQ(ReadString(L"SOFTWARE\\ASIO\\Second", L"Description"), L"Second");

  // Created with its class identifier as the interface; nothing else answers.
  IASIO* driver = CreateDriver(first);
  ASSERT_NE(driver, nullptr);
  // ASIO gives a driver name 32 bytes, terminator included.
  char name[32] = {};
  driver->getDriverName(name);
  EXPECT_STREQ(name, "Quor Virtual ASIO");
  IUnknown* other = nullptr;
  // The other driver's identifier is a valid one, but not of this object.
  EXPECT_EQ(driver->QueryInterface(second, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  driver->Release();

  // A second process (or a reload) that no longer has a driver takes its entry back.
  UseDrivers("[driver]\nname = Second\n");
  EXPECT_EQ(ReadString(L"SOFTWARE\\ASIO\\Quor Virtual ASIO", L"CLSID"), L"<missing>");
  EXPECT_EQ(ClsidOf(L"Second"), second) << "the class identifier comes from the name";
  IASIO* gone = nullptr;
  EXPECT_EQ(CoCreateInstance(first, nullptr, CLSCTX_INPROC_SERVER, first, reinterpret_cast<void**>(&gone)),
            REGDB_E_CLASSNOTREG);

  // "Second" is still loaded from the last UseDrivers, which is what makes this a duplicate.
  EXPECT_EQ(audio::AddVirtualAsioDrivers("[driver]\nname = Second\n"), E_INVALIDARG) << "names are unique";
  EXPECT_EQ(audio::AddVirtualAsioDrivers("[driver]\noutputs = 2\n"), E_INVALIDARG) << "a driver needs a name";
  // A word that names no known refusal rejects the description, so a misspelt script cannot pass
  // unnoticed.
  EXPECT_EQ(audio::AddVirtualAsioDrivers("[driver]\nname = X\nrefuse = everything\n"), E_INVALIDARG);
}

// A host finds the installed drivers in SOFTWARE\ASIO: the layer's drivers are
// there at its first look, though nothing in the process listed them yet.
TEST(AsioDrivers, AHostReadingTheRegistryFindsTheDriversUnasked) {
  QMV_TEST_IN_OWN_PROCESS();  // a first look: nothing before it in the process
  // UseDrivers is not called here, because its reload would bring in the drivers before the
  // registry is read, and the test would prove nothing.
  auto path = qmv::testing::MakeTestDir("asio") / "drivers.ini";
  std::ofstream(path) << "[driver]\nname = Unasked ASIO\nclsid = {6E2A4B21-8D3C-4F66-AB72-1C8DAF3E5A22}\n";
  setenv("QMV_ASIO_DRIVERS", path.c_str(), 1);
  HKEY root = nullptr;
  // Opening the key must be enough to make the drivers appear beneath it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, KEY_READ, &root), ERROR_SUCCESS);
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256] = {};
    // Reset on each turn, because the call replaces the capacity with the length of the name it
    // returned.
    DWORD chars = 256;
    if (RegEnumKeyExW(root, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  RegCloseKey(root);
  EXPECT_NE(std::find(names.begin(), names.end(), L"Unasked ASIO"), names.end());
  EXPECT_EQ(ReadString(L"SOFTWARE\\ASIO\\Unasked ASIO", L"CLSID"), L"{6E2A4B21-8D3C-4F66-AB72-1C8DAF3E5A22}");
}

TEST(AsioDrivers, VirtualDriverPlaysWhatTheHostWroteAndRecordsEachHalf) {
  UseDrivers(
      "[driver]\nname = Rec\noutputs = 4\ntypes = int16lsb, int24lsb, int32lsb24, float32msb\n"
      "rates = 44100, 96000\nbuffer = 64 1024 128 -1\nlatency = 0 300\nclock = realtime\n");
  IASIO* driver = CreateDriver(ClsidOf(L"Rec"));
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->init(nullptr), ASIOTrue);
  LONG in = -1, out = -1;
  ASSERT_EQ(driver->getChannels(&in, &out), ASE_OK);
  EXPECT_EQ(in, 0);
  EXPECT_EQ(out, 4);
  // The four types apply to the outputs in the order written in the description.
  const ASIOSampleType expected[] = {ASIOSTInt16LSB, ASIOSTInt24LSB, ASIOSTInt32LSB24, ASIOSTFloat32MSB};
  for (LONG c = 0; c < 4; ++c) {
    ASIOChannelInfo info{c, ASIOFalse, ASIOFalse, 0, -1, ""};
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.type, expected[c]);
  }
  EXPECT_EQ(driver->canSampleRate(96000), ASE_OK);
  // Only the two rates in the description are accepted; 48000 lies between them and is still
  // refused.
  EXPECT_EQ(driver->canSampleRate(48000), ASE_NoClock);
  ASSERT_EQ(driver->setSampleRate(96000), ASE_OK);
  ASIOSampleRate rate = 0;
  ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 96000);
  LONG minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
  ASSERT_EQ(driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity), ASE_OK);
  // The buffer line reads smallest, largest, preferred, granularity. A granularity of -1 means
  // that sizes go by powers of two.
  EXPECT_EQ(preferred, 128);
  EXPECT_EQ(granularity, -1);

  Host host;
  // Channel index, switch number and byte position all enter the value, so swapped channels, a
  // repeated half and shifted bytes each give a mismatch.
  host.fill = [](size_t c, BYTE* half, size_t bytes, int n) {
    for (size_t i = 0; i < bytes; ++i) half[i] = static_cast<BYTE>(c * 64 + n * 7 + i);
  };
  // 100 lies within 64 to 1024, so only the granularity can be the reason for the refusal.
  EXPECT_EQ(CreateBuffers(driver, &host, {1, 3}, 100, {384, 512}), ASE_InvalidMode) << "not a power of two";
  // Output 1 is 24-bit, 128 * 3 = 384 bytes a half; output 3 is 32-bit float, 128 * 4 = 512.
  ASSERT_EQ(CreateBuffers(driver, &host, {1, 3}, 128, {384, 512}), ASE_OK);
  LONG inLatency = 0, outLatency = 0;
  ASSERT_EQ(driver->getLatencies(&inLatency, &outLatency), ASE_OK);
  EXPECT_EQ(outLatency, 300);
  EXPECT_EQ(driver->outputReady(), ASE_OK);
  ASSERT_EQ(driver->start(), ASE_OK);
  // At 96000 Hz a half of 128 samples lasts about 1.33 ms, so six take about 8 ms on the real-time
  // clock.
  ASSERT_TRUE(WaitUntil([&] { return host.switches >= 6; }));
  ASSERT_EQ(driver->stop(), ASE_OK);
  EXPECT_TRUE(host.timeInfo) << "a host that supports time information gets it";

  audio::VirtualAsioRecording recording;
  ASSERT_TRUE(audio::VirtualAsioDriverRecording(L"Rec", &recording));
  // Read after stop, when no further switch may come; otherwise the equality with the recorded
  // halves would not hold.
  const int switches = host.switches;
  ASSERT_EQ(recording.halves, static_cast<UINT64>(switches));
  ASSERT_EQ(recording.outputs.size(), 4u);
  // Output 0 exists but was not asked for, so it has no recording.
  EXPECT_TRUE(recording.outputs[0].empty());
  ASSERT_EQ(recording.outputs[1].size(), 384u * switches);
  ASSERT_EQ(recording.outputs[3].size(), 512u * switches);
  for (int n = 0; n < switches; ++n) {
    SCOPED_TRACE(n);
    // Each half played as the host left it in that switch.
    EXPECT_EQ(recording.outputs[1][384 * n + 5], static_cast<BYTE>(0 * 64 + n * 7 + 5));
    EXPECT_EQ(recording.outputs[3][512 * n + 511], static_cast<BYTE>(1 * 64 + n * 7 + 511));
  }
  audio::VirtualAsioState state;
  ASSERT_TRUE(audio::VirtualAsioDriverState(L"Rec", &state));
  // Checked before disposeBuffers, while the driver still has its buffers.
  EXPECT_EQ(state.outputs, (std::vector<LONG>{1, 3}));
  EXPECT_FALSE(state.started);
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  driver->Release();
}

TEST(AsioDrivers, DsdModeHasItsOwnTypesAndRatesAndCloseReturnsToPcm) {
  UseDrivers("[driver]\nname = Dsd\noutputs = 2\ndsd = lsb\nclock = fast\n[driver]\nname = Pcm only\n");
  IASIO* driver = CreateDriver(ClsidOf(L"Dsd"));
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->init(nullptr), ASIOTrue);
  ASIOIoFormat format{kASIODSDFormat, {}};
  // The first call only asks whether the format is possible; the second switches to it.
  ASSERT_EQ(driver->future(kAsioCanDoIoFormat, &format), ASE_SUCCESS);
  ASSERT_EQ(driver->future(kAsioSetIoFormat, &format), ASE_SUCCESS);
  // In DSD mode the PCM rates no longer count. The rate set next, 2822400, is 64 * 44100.
  EXPECT_EQ(driver->canSampleRate(44100), ASE_NoClock);
  ASSERT_EQ(driver->setSampleRate(2822400), ASE_OK);
  ASIOChannelInfo info{0, ASIOFalse, ASIOFalse, 0, -1, ""};
  ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
  EXPECT_EQ(info.type, ASIOSTDSDInt8LSB1);
  Host host;
  host.fill = [](size_t, BYTE* half, size_t bytes, int) { std::memset(half, 0x5A, bytes); };
  // One sample is one bit: 516 / 8 is 64.5 bytes, whereas 512 / 8 below is 64. The half sizes are
  // 0 because no callback runs after a refusal.
  EXPECT_EQ(CreateBuffers(driver, &host, {0, 1}, 516, {0, 0}), ASE_InvalidMode) << "whole bytes only";
  ASSERT_EQ(CreateBuffers(driver, &host, {0, 1}, 512, {64, 64}), ASE_OK);
  ASSERT_EQ(driver->start(), ASE_OK);
  ASSERT_TRUE(WaitUntil([&] { return host.switches >= 4; }));
  ASSERT_EQ(driver->stop(), ASE_OK);
  audio::VirtualAsioRecording recording;
  ASSERT_TRUE(audio::VirtualAsioDriverRecording(L"Dsd", &recording));
  EXPECT_EQ(recording.outputs[1].size(), 64u * recording.halves) << "a half of 512 DSD samples is 64 bytes";
  // The buffers were sized for DSD, so they are given up before the format changes.
  ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
  format.FormatType = kASIOPCMFormat;
  ASSERT_EQ(driver->future(kAsioSetIoFormat, &format), ASE_SUCCESS);
  audio::VirtualAsioState state;
  ASSERT_TRUE(audio::VirtualAsioDriverState(L"Dsd", &state));
  EXPECT_EQ(state.ioFormat, kASIOPCMFormat);
  EXPECT_EQ(state.rate, 44100) << "PCM mode runs at a PCM rate again";
  driver->Release();

  IASIO* pcm = CreateDriver(ClsidOf(L"Pcm only"));
  ASSERT_EQ(pcm->init(nullptr), ASIOTrue);
  format.FormatType = kASIODSDFormat;
  // Its description has no dsd line, so the driver offers PCM alone.
  EXPECT_EQ(pcm->future(kAsioCanDoIoFormat, &format), ASE_NotPresent);
  pcm->Release();
}

TEST(AsioDrivers, ScriptedRateChangeAndResetReachTheHost) {
  UseDrivers(
      "[driver]\nname = Changes\nclock = fast\nrate_change_after = 3 48000\n"
      "[driver]\nname = Resets\nclock = fast\nreset_after = 5\n");
  for (const wchar_t* name : {L"Changes", L"Resets"}) {
    SCOPED_TRACE(qmv::platform::WideToUtf8(name));
    IASIO* driver = CreateDriver(ClsidOf(name));
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    Host host;
    // No fill function is set, so the sizes are not used; this test only looks at what the driver
    // tells the host.
    ASSERT_EQ(CreateBuffers(driver, &host, {0, 1}, 512, {2048, 2048}), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    if (std::wstring(name) == L"Changes") {
      ASSERT_TRUE(WaitUntil([&] { return host.newRate.load() != 0; }));
      EXPECT_EQ(host.newRate.load(), 48000);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return host.resets.load() == 1; }));
      // Exactly 5 even on the fast clock, so the driver must not go on switching once it has asked
      // for the reset.
      const int switches = host.switches;
      EXPECT_EQ(switches, 5);
    }
    // Comes before the end of the loop body, where the Host that the callbacks write to is
    // destroyed.
    ASSERT_EQ(driver->stop(), ASE_OK);
    driver->Release();
  }
}

// Each case names one refusal and a function that is true when the driver shows it. Some also
// check that the calls around the refused one still work, so that a driver failing everywhere does
// not pass.
TEST(AsioDrivers, EachScriptedRefusalFailsItsCall) {
  struct Case {
    const char* refusal;
    std::function<bool(IASIO*)> refused;
  } cases[] = {
      {"init", [](IASIO* d) { return d->init(nullptr) == ASIOFalse; }},
      {"can_rate", [](IASIO* d) { return d->canSampleRate(44100) != ASE_OK; }},
      {"set_rate", [](IASIO* d) { return d->setSampleRate(44100) != ASE_OK; }},
      {"get_rate",
       [](IASIO* d) {
         // This refusal is a wrong answer, not an error: the call succeeds but reports a rate
         // other than the 96000 just set.
         ASIOSampleRate r = 0;
         return d->setSampleRate(96000) == ASE_OK && d->getSampleRate(&r) == ASE_OK && r != 96000;
       }},
      {"channels", [](IASIO* d) { return d->getChannels(nullptr, nullptr) != ASE_OK; }},
      {"channel_info",
       [](IASIO* d) {
         ASIOChannelInfo info{0, ASIOFalse, ASIOFalse, 0, 0, ""};
         return d->getChannelInfo(&info) != ASE_OK;
       }},
      {"buffer_size", [](IASIO* d) { return d->getBufferSize(nullptr, nullptr, nullptr, nullptr) != ASE_OK; }},
      {"latencies", [](IASIO* d) { return d->getLatencies(nullptr, nullptr) != ASE_OK; }},
      {"output_ready", [](IASIO* d) { return d->outputReady() != ASE_OK; }},
      {"io_format",
       [](IASIO* d) {
         ASIOIoFormat f{kASIOPCMFormat, {}};
         return d->future(kAsioSetIoFormat, &f) == ASE_NotPresent;
       }},
      {"dsd",
       [](IASIO* d) {
         // Only DSD is refused here; setting the PCM format must still succeed, which separates
         // this case from io_format.
         ASIOIoFormat f{kASIODSDFormat, {}};
         ASIOIoFormat p{kASIOPCMFormat, {}};
         return d->future(kAsioCanDoIoFormat, &f) == ASE_NotPresent && d->future(kAsioSetIoFormat, &p) == ASE_SUCCESS;
       }},
      {"create_buffers",
       [](IASIO* d) {
         Host host;
         return CreateBuffers(d, &host, {0}, 512, {2048}) != ASE_OK;
       }},
      {"half_buffer",
       [](IASIO* d) {
         // Creation succeeds, but the second channel lacks its second half while the first channel
         // has both. A host has to check each pointer, not the result alone.
         Host host;
         return CreateBuffers(d, &host, {0, 1}, 512, {2048, 2048}) == ASE_OK && host.buffers[0].buffers[1] &&
                !host.buffers[1].buffers[1] && d->disposeBuffers() == ASE_OK;
       }},
      {"start",
       [](IASIO* d) {
         // The buffers must be created, so that the failure comes from start itself.
         Host host;
         return CreateBuffers(d, &host, {0}, 512, {2048}) == ASE_OK && d->start() != ASE_OK;
       }},
      {"stop",
       [](IASIO* d) {
         // After a refused stop the driver may still call back, so the buffers have to be disposed
         // before this Host leaves scope. That is why the result is kept in a variable instead of
         // being returned at once.
         Host host;
         bool refused =
             CreateBuffers(d, &host, {0}, 512, {2048}) == ASE_OK && d->start() == ASE_OK && d->stop() != ASE_OK;
         d->disposeBuffers();  // still ends the driver's thread
         return refused;
       }},
  };
  std::string description;
  // One driver for each case, all loaded together. Every one declares DSD, so that in the dsd case
  // it is the refusal that hides it and not a missing capability.
  for (const Case& c : cases) {
    description += std::string("[driver]\nname = refuses ") + c.refusal +
                   "\ndsd = msb\nclock = fast\nrefuse = " + c.refusal + "\n";
  }
  UseDrivers(description);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    IASIO* driver = CreateDriver(ClsidOf(qmv::platform::Utf8ToWide(std::string("refuses ") + c.refusal)));
    ASSERT_NE(driver, nullptr);
    // The init case makes this call itself and expects it to fail; the other cases need a driver
    // that is ready.
    if (std::string(c.refusal) != "init") {
      ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    }
    EXPECT_TRUE(c.refused(driver));
    driver->Release();
  }
}

// As the endpoint tests do, an ALSA configuration of the test turns hw:CARD,DEV
// into a file, so that what the driver gave the device can be read back.
std::filesystem::path UseAsioFileDevices() {
  // Only "hw" is redirected, to a file named after card and device, such as hw-30-0.raw for
  // hw:30,0.
  const auto folder = qmv::testing::MakeTestDir("alsa-asio");
  const std::string base = folder.string() + "/";
  std::ofstream(folder / "asound.conf")
      << "pcm.sink { type null }\n"
      << "pcm.hw { @args [ CARD DEV ] @args.CARD { type string } @args.DEV { type integer }\n"
      << "  type file slave.pcm \"sink\" format \"raw\"\n"
      << "  file { @func concat strings [ \"" << base << "hw-\" $CARD \"-\" $DEV \".raw\" ] } }\n";
  setenv("ALSA_CONFIG_PATH", (folder / "asound.conf").c_str(), 1);
  return folder;
}

// A file that cannot be opened gives an empty vector, which the size check in the test then
// reports.
std::vector<BYTE> ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST(AsioAlsaDriver, HalvesReachTheHardwareDeviceInterleavedAndUnchanged) {
  const auto folder = UseAsioFileDevices();
  UseDrivers("");
  audio::AsioDriverInfo info;
  ASSERT_EQ(audio::AddAlsaAsioDriver(30, 0, &info), S_OK);
  EXPECT_EQ(info.name, L"ALSA hw:30,0");
  EXPECT_EQ(ReadString(L"SOFTWARE\\ASIO\\ALSA hw:30,0", L"Description"), info.description);
  audio::AsioDriverInfo again;
  // The driver is added a second time after a reload, so the identifier has to follow from the
  // card and device for a host to find it again under a stored one.
  audio::ReloadAsioDrivers();
  ASSERT_EQ(audio::AddAlsaAsioDriver(30, 0, &again), S_OK);
  EXPECT_EQ(again.clsid, info.clsid) << "the same device has the same class identifier";

  IASIO* driver = CreateDriver(info.clsid);
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->init(nullptr), ASIOTrue);
  LONG in = 0, out = 0;
  ASSERT_EQ(driver->getChannels(&in, &out), ASE_OK);
  // The count is the device's own and may exceed 2. It sets the width of a frame in the file, so
  // the checks below use it rather than assume stereo.
  ASSERT_GE(out, 2);
  ASIOChannelInfo channel{0, ASIOFalse, ASIOFalse, 0, -1, ""};
  ASSERT_EQ(driver->getChannelInfo(&channel), ASE_OK);
  EXPECT_EQ(channel.type, ASIOSTInt32LSB) << "the widest container the device takes";
  ASSERT_EQ(driver->setSampleRate(96000), ASE_OK);
  Host host;
  host.fill = [](size_t c, BYTE* half, size_t bytes, int n) {
    for (size_t i = 0; i < bytes; ++i) half[i] = static_cast<BYTE>(c * 100 + n * 3 + i * 5);
  };
  // 256 samples of 4 bytes make 1024 bytes a half.
  ASSERT_EQ(CreateBuffers(driver, &host, {0, 1}, 256, {1024, 1024}), ASE_OK);
  ASSERT_EQ(driver->start(), ASE_OK);
  // Waits for eight switches though four halves are compared, which leaves room for data that has
  // not yet reached the file.
  ASSERT_TRUE(WaitUntil([&] { return host.switches >= 8; }));
  ASSERT_EQ(driver->stop(), ASE_OK);
  ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
  driver->Release();

  // Switch n wrote half n; the device got the two channels interleaved.
  const std::vector<BYTE> bytes = ReadAll(folder / ("hw-30-0.raw"));
  // A frame holds a 4-byte sample for every channel of the device, not just for the two that were
  // asked for.
  const size_t frameBytes = 4 * static_cast<size_t>(out);
  ASSERT_GE(bytes.size(), 4 * 256 * frameBytes);
  for (int n = 0; n < 4; ++n) {
    // Steps of 37 test seven frames of each half, 0 to 222, without checking every byte.
    for (size_t f = 0; f < 256; f += 37) {
      for (size_t c = 0; c < 2; ++c) {
        // Skips the earlier halves, then frames, then channels. With two channels, switch 1, frame
        // 37, channel 1 is at (256 + 37) * 8 + 4 = 2348. Switch 0 must start the file, so silence
        // played ahead of it would fail here.
        const BYTE* sample = bytes.data() + (static_cast<size_t>(n) * 256 + f) * frameBytes + 4 * c;
        for (size_t b = 0; b < 4; ++b) {
          // The host filled each channel on its own, so byte b of frame f was number 4 * f + b of
          // its half. For the same sample with b = 0 that gives 100 + 3 + 148 * 5 = 843, which is
          // 75 in a byte.
          ASSERT_EQ(sample[b], static_cast<BYTE>(c * 100 + n * 3 + (4 * f + b) * 5))
              << "switch " << n << " frame " << f << " channel " << c;
        }
      }
    }
  }
}

}  // namespace
