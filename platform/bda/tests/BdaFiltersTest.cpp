// The digital TV filters on a virtual adapter playing transport streams that
// ffmpeg makes for the test: the devices in their categories, tuning and the
// signal figures the description gives, the sections of the tuned multiplex,
// and the elementary streams the demultiplexer hands out byte for byte.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bda/DvbAdapter.h"
#include "platform/bda/bda.h"
#include "platform/bda/tests/TsTestSupport.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/control.h"
#include "platform/dshow/mpeg2data.h"
#include "platform/dshow/uuids.h"

namespace {

namespace fs = std::filesystem;
using namespace qmv::platform::bda;

// The two multiplexes on 506 and 514 MHz.
struct Media {
  fs::path folder, mux1, mux2, description;
  // The streams are two seconds long and are made again in the same folder on each run; ffmpeg's
  // -y lets them replace those of an earlier run.
  Media() {
    folder = fs::temp_directory_path() / "bda-media";
    fs::create_directories(folder);
    mux1 = folder / "mux1.ts";
    mux2 = folder / "mux2.ts";
    qmv::bdatest::MakeMultiplexes(mux1, mux2, 2);
  }
  // Writes the description and points QMV_VIRTUAL_DVB at it, so a filter graph must be built after
  // this call to see it. The paced and unpaced forms have files of their own, and pace=0 goes only
  // on the two multiplexes that lock.
  void Describe(bool paced) {
    description = folder / (paced ? "paced.txt" : "dvb.txt");
    std::ofstream d(description);
    d << "# two multiplexes\nname=QMV Virtual DVB-T Tuner\n";
    // This file name is relative to the description's folder, while the next line gives a full
    // path, so both forms are used by the tuning tests.
    d << "frequency=506000 file=mux1.ts strength=80 quality=90" << (paced ? "" : " pace=0") << "\n";
    d << "frequency=514000 file=" << mux2.string() << " strength=55 quality=40 locked=1" << (paced ? "" : " pace=0")
      << "\n";
    d << "frequency=522000 file=mux2.ts strength=20 quality=0 locked=0\n";
    // Closing flushes the lines to disk before the variable names the file to a reader.
    d.close();
    setenv("QMV_VIRTUAL_DVB", description.c_str(), 1);
  }
};

// The static is built on first use, so ffmpeg runs once per process and the tests share its
// streams.
Media& TestMedia() {
  static Media media;
  return media;
}

using Sink = qmv::bdatest::RecordingSink;
using qmv::bdatest::ReadCommand;

// Walks a device category and returns the friendly names, empty on failure. DeviceFilter pairs the
// names with the monikers by index, so each moniker needs a readable FriendlyName for the two
// lists to stay in step.
std::vector<std::wstring> FriendlyNames(REFCLSID category, std::vector<CComPtr<IMoniker>>* monikers = nullptr) {
  std::vector<std::wstring> names;
  CComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices))))
    return names;
  CComPtr<IEnumMoniker> list;
  // An empty category answers S_FALSE with no enumerator, which SUCCEEDED would let through to a
  // null pointer below; hence the comparison with S_OK.
  if (devices->CreateClassEnumerator(category, &list, 0) != S_OK) return names;
  CComPtr<IMoniker> moniker;
  while (list->Next(1, &moniker, nullptr) == S_OK) {
    CComPtr<IPropertyBag> bag;
    moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag));
    VARIANT v;
    VariantInit(&v);
    if (bag && SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) names.push_back(v.bstrVal);
    VariantClear(&v);
    if (monikers) monikers->push_back(moniker);
    // Next writes a new raw pointer into this variable, so the reference held here is given up
    // first. The copy in the caller's vector has its own.
    moniker.Release();
  }
  return names;
}

// Binds the moniker whose friendly name matches exactly. The result stays null when there is none,
// and Reception checks for that before it joins anything.
CComPtr<IBaseFilter> DeviceFilter(REFCLSID category, const std::wstring& name) {
  std::vector<CComPtr<IMoniker>> monikers;
  auto names = FriendlyNames(category, &monikers);
  CComPtr<IBaseFilter> filter;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) monikers[i]->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
  return filter;
}

// Returns a borrowed pointer, or null when no pin has the wanted direction. The caller must not
// release it and may use it only while the filter lives.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    if (dir == wanted) {
      pin->Release();  // the filter keeps it
      return pin;
    }
    pin->Release();
  }
  return nullptr;
}

// Asks the tuner for the control node between pin 0 and pin 1, then for one interface of it. The
// tests use node type 0 for frequency, strength and presence, and type 1 for quality and lock. The
// result is null if the topology, the node or the interface is missing.
template <class I>
CComPtr<I> Node(IBaseFilter* tuner, ULONG type) {
  CComQIPtr<IBDA_Topology> topology(tuner);
  CComPtr<IUnknown> node;
  if (!topology || FAILED(topology->GetControlNode(0, 1, type, &node))) return nullptr;
  CComQIPtr<I> wanted(node);
  return CComPtr<I>(wanted);
}

// Sets the frequency as one transaction: the values put between StartChanges and CommitChanges
// take effect together, and a failed CheckChanges returns its error without a commit. It works
// both before the graph runs and while it does.
HRESULT Tune(IBaseFilter* tuner, ULONG kHz) {
  CComQIPtr<IBDA_DeviceControl> control(tuner);
  auto rf = Node<IBDA_FrequencyFilter>(tuner, 0);
  if (!control || !rf) return E_NOINTERFACE;
  control->StartChanges();
  // The frequency is given in units of this multiplier, so 506000 means 506,000,000 Hz.
  rf->put_FrequencyMultiplier(1000);
  rf->put_Bandwidth(8);
  rf->put_Frequency(kHz);
  HRESULT hr = control->CheckChanges();
  if (SUCCEEDED(hr)) hr = control->CommitChanges();
  return hr;
}

// The reception graph: provider -> tuner -> demultiplexer, with the
// demultiplexer's section pin on the section service.
struct Reception {
  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> provider, tuner, demux, sections;
  CComPtr<IMpeg2Demultiplexer> pins;

  // Builds and joins the graph but does not tune or run it. An early return leaves pins and
  // sections null, which is why the tests assert one of them before going on. Without sections,
  // the demultiplexer has no output pin until the test makes one.
  explicit Reception(bool withSections = true) {
    RegisterBdaFilters();
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    provider = DeviceFilter(KSCATEGORY_BDA_NETWORK_PROVIDER, L"Microsoft Network Provider");
    tuner = DeviceFilter(KSCATEGORY_BDA_NETWORK_TUNER, L"QMV Virtual DVB-T Tuner");
    CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&demux));
    if (!graph || !provider || !tuner || !demux) return;
    graph->AddFilter(provider, L"Microsoft Network Provider");
    graph->AddFilter(tuner, L"tuner");
    graph->AddFilter(demux, L"MPEG-2 Demultiplexer");
    graph->ConnectDirect(FirstPin(provider, PINDIR_OUTPUT), FirstPin(tuner, PINDIR_INPUT), nullptr);
    graph->ConnectDirect(FirstPin(tuner, PINDIR_OUTPUT), FirstPin(demux, PINDIR_INPUT), nullptr);
    demux->QueryInterface(IID_PPV_ARGS(&pins));
    if (!withSections) return;
    CoCreateInstance(CLSID_Mpeg2Data, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&sections));
    graph->AddFilter(sections, L"MPEG-2 Sections and Tables");
    // The pin is created with the section type, as the section filter's input has to agree with it
    // when the two are connected directly.
    CMediaType mt;
    mt.SetType(&MEDIATYPE_MPEG2_SECTIONS);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2DATA);
    CComPtr<IPin> psi;
    pins->CreateOutputPin(&mt, const_cast<LPWSTR>(L"psi"), &psi);
    graph->ConnectDirect(psi, FirstPin(sections, PINDIR_INPUT), nullptr);
  }
  // The graph is stopped here, before the members are released, so that no filter is still
  // streaming while its references go.
  ~Reception() {
    CComQIPtr<IMediaControl> control(graph);
    if (control) control->Stop();
  }
  // Callers test this with SUCCEEDED, not S_OK, because Run may answer S_FALSE while the filters
  // are still changing state.
  HRESULT Run() {
    CComQIPtr<IMediaControl> control(graph);
    return control ? control->Run() : E_NOINTERFACE;
  }
  // The section's bytes, or empty.
  std::vector<BYTE> Section(PID pid, TID tid, DWORD timeout = 5000) {
    CComQIPtr<IMpeg2Data> data(sections);
    CComPtr<ISectionList> list;
    // The timeout is in milliseconds. A section that does not arrive in that time gives the same
    // empty result as a missing filter.
    if (!data || FAILED(data->GetSection(pid, tid, nullptr, timeout, &list))) return {};
    DWORD length = 0;
    PSECTION section = nullptr;
    if (FAILED(list->GetSectionData(0, &length, &section))) return {};
    const BYTE* bytes = reinterpret_cast<const BYTE*>(section);
    // The section's memory belongs to the list, so the bytes are copied into the result before the
    // list is released on return.
    return {bytes, bytes + length};
  }
};

bool Holds(const std::vector<BYTE>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class BdaFilters : public ::testing::Test {
 protected:
  // Each test starts from the paced description, since others point the variable elsewhere or
  // unset it.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TestMedia().Describe(true);
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(BdaFilters, TheVirtualAdapterIsListedWithTheNetworkProviderAndItsCaptureFilter) {
  RegisterBdaFilters();
  // Whole lists are compared, so a second entry in the category fails the test as much as a
  // missing one.
  EXPECT_EQ(std::vector<std::wstring>{L"QMV Virtual DVB-T Tuner"}, FriendlyNames(KSCATEGORY_BDA_NETWORK_TUNER));
  EXPECT_EQ(std::vector<std::wstring>{L"QMV Virtual DVB-T Tuner Capture"},
            FriendlyNames(KSCATEGORY_BDA_RECEIVER_COMPONENT));
  EXPECT_EQ(std::vector<std::wstring>{L"Microsoft Network Provider"}, FriendlyNames(KSCATEGORY_BDA_NETWORK_PROVIDER));
  auto info = FriendlyNames(KSCATEGORY_BDA_TRANSPORT_INFORMATION);
  // Only membership is checked here, so the category may hold other entries too.
  EXPECT_NE(info.end(), std::find(info.begin(), info.end(), L"MPEG-2 Sections and Tables"));
  // Without a description the virtual adapter goes from the list.
  unsetenv("QMV_VIRTUAL_DVB");
  // With a real DVB adapter on the machine the category need not be empty, so the check is made
  // only without one.
  if (!fs::exists("/dev/dvb")) {
    EXPECT_TRUE(FriendlyNames(KSCATEGORY_BDA_NETWORK_TUNER).empty());
  }
}

TEST_F(BdaFilters, EachFrequencyGivesItsMultiplexesSectionsAndSignalFigures) {
  Reception r;
  ASSERT_TRUE(r.sections);
  ASSERT_EQ(S_OK, Tune(r.tuner, 506000));
  ASSERT_TRUE(SUCCEEDED(r.Run()));
  // The service description table names both services of the first multiplex.
  auto sdt = r.Section(0x11, 0x42);
  ASSERT_FALSE(sdt.empty());
  // The first byte of a section is its table id, here the one asked for.
  EXPECT_EQ(0x42, sdt[0]);
  EXPECT_TRUE(Holds(sdt, "Alpha One"));
  EXPECT_TRUE(Holds(sdt, "Beta Radio"));
  // The service id of Alpha One, 4660 in the ffmpeg command, is 0x1234 and stands in the table
  // high byte first.
  EXPECT_TRUE(Holds(sdt, "\x12\x34"));
  auto rf = Node<IBDA_SignalStatistics>(r.tuner, 0);
  auto demod = Node<IBDA_SignalStatistics>(r.tuner, 1);
  ASSERT_TRUE(rf && demod);
  LONG strength = 0, quality = 0;
  BOOLEAN locked = FALSE, present = FALSE;
  EXPECT_EQ(S_OK, rf->get_SignalStrength(&strength));
  EXPECT_EQ(S_OK, demod->get_SignalQuality(&quality));
  EXPECT_EQ(S_OK, demod->get_SignalLocked(&locked));
  EXPECT_EQ(S_OK, rf->get_SignalPresent(&present));
  // Strength and quality are those of the 506000 line in the description, 80 and 90.
  EXPECT_EQ(80, strength);
  EXPECT_EQ(90, quality);
  EXPECT_TRUE(locked);
  EXPECT_TRUE(present);
  auto frequency = Node<IBDA_FrequencyFilter>(r.tuner, 0);
  ULONG tuned = 0;
  frequency->get_Frequency(&tuned);
  // The frequency reads back in the unit it was put in, kHz, not multiplied out to hertz.
  EXPECT_EQ(506000u, tuned);

  // The second multiplex, tuned while the graph runs.
  ASSERT_EQ(S_OK, Tune(r.tuner, 514000));
  auto pat = r.Section(0x00, 0x00);
  // Eight header bytes and one four-byte program entry make 12, so the indexes 8 and 9 below are
  // within the section.
  ASSERT_GE(pat.size(), 12u);
  EXPECT_EQ(0x22, pat[8]);  // its one program, 0x2222
  EXPECT_EQ(0x22, pat[9]);
  sdt = r.Section(0x11, 0x42);
  EXPECT_TRUE(Holds(sdt, "Gamma News"));
  // A section kept from the first multiplex would still hold this name, so this shows that
  // retuning leaves none behind.
  EXPECT_FALSE(Holds(sdt, "Alpha One"));
  rf->get_SignalStrength(&strength);
  demod->get_SignalQuality(&quality);
  EXPECT_EQ(55, strength);
  EXPECT_EQ(40, quality);

  // A signal that does not lock gives nothing; a frequency nobody uses, no signal.
  ASSERT_EQ(S_OK, Tune(r.tuner, 522000));
  // The 522000 line sets locked=0 and does not mention present, so the signal is expected to be
  // present by default but not locked.
  demod->get_SignalLocked(&locked);
  rf->get_SignalPresent(&present);
  EXPECT_FALSE(locked);
  EXPECT_TRUE(present);
  // Nothing should come, so the whole timeout passes; 400 ms keeps that wait short.
  EXPECT_TRUE(r.Section(0x11, 0x42, 400).empty());
  // No line describes 530000, yet tuning there still succeeds; only the signal figures tell that
  // nothing is received.
  ASSERT_EQ(S_OK, Tune(r.tuner, 530000));
  rf->get_SignalPresent(&present);
  rf->get_SignalStrength(&strength);
  EXPECT_FALSE(present);
  EXPECT_EQ(0, strength);
}

TEST_F(BdaFilters, AMappedPidGivesItsElementaryStreamByteForByteWithRisingTimes) {
  // Replaces the description from SetUp before the graph is built, with pace=0 on the multiplex
  // used here.
  TestMedia().Describe(false);
  Reception r(false);
  ASSERT_TRUE(r.pins);
  // Each row ties a PID to the ffmpeg arguments that copy the same stream out of mux1 without
  // encoding it again, which gives the exact bytes to expect.
  struct Row {
    ULONG pid;
    GUID major, subtype;
    const char* ffmpegFormat;
  };
  const Row rows[] = {{0x101, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, "-map 0:1 -c copy -f mp2"},
                      {0x100, MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, "-map 0:0 -c copy -f mpeg2video"}};
  // The holders keep the sinks alive by reference; the raw pointers beside them reach the
  // recording methods, which IBaseFilter does not have.
  std::vector<CComPtr<IBaseFilter>> holders;
  std::vector<Sink*> sinks;
  int n = 0;
  for (const Row& row : rows) {
    CMediaType mt;
    mt.SetType(&row.major);
    mt.SetSubtype(&row.subtype);
    CComPtr<IPin> pin;
    // Each pin gets its own name, out0 and out1, because the demultiplexer refuses a name already
    // in use.
    std::wstring name = L"out" + std::to_wstring(n++);
    ASSERT_EQ(S_OK, r.pins->CreateOutputPin(&mt, name.data(), &pin));
    auto* sink = new Sink(row.major);
    holders.emplace_back(sink);
    sinks.push_back(sink);
    r.graph->AddFilter(sink, name.c_str());
    ASSERT_EQ(S_OK, r.graph->ConnectDirect(pin, sink->In(), nullptr));
    CComQIPtr<IMPEG2PIDMap> map(pin);
    ULONG pid = row.pid;
    // The PID is mapped before tuning and running, so the stream's first bytes are not missed.
    ASSERT_EQ(S_OK, map->MapPID(1, &pid, MEDIA_ELEMENTARY_STREAM));
  }
  ASSERT_EQ(S_OK, Tune(r.tuner, 506000));
  ASSERT_TRUE(SUCCEEDED(r.Run()));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto expected =
        ReadCommand("ffmpeg -nostdin -v error -i '" + TestMedia().mux1.string() + "' " + rows[i].ffmpegFormat + " -");
    // If ffmpeg failed, the expected bytes would be empty and the comparison would pass without
    // proving anything.
    ASSERT_GT(expected.size(), 1000u);
    ASSERT_TRUE(sinks[i]->WaitForBytes(expected.size())) << i;
    auto got = sinks[i]->Bytes();
    // The sink may have received more by now, so only the expected length is compared. After the
    // wait above this can only shorten the buffer.
    got.resize(expected.size());
    EXPECT_TRUE(got == expected) << "stream " << i;
    auto times = sinks[i]->Times();
    // At least three times must have come before the first two are indexed.
    ASSERT_GT(times.size(), 2u);
    EXPECT_GE(times[0], 0);
    EXPECT_LT(times[0], 10000000);  // within a second of the first clock reference
    EXPECT_GT(times[1], times[0]);
  }
}

TEST_F(BdaFilters, PidMapsListWhatIsMappedAndRefuseWhatIsNot) {
  Reception r(false);
  ASSERT_TRUE(r.pins);
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  CComPtr<IPin> pin;
  ASSERT_EQ(S_OK, r.pins->CreateOutputPin(&mt, const_cast<LPWSTR>(L"mpa"), &pin));
  CComPtr<IPin> again;
  // A second pin of the same name is refused.
  EXPECT_EQ(E_INVALIDARG, r.pins->CreateOutputPin(&mt, const_cast<LPWSTR>(L"mpa"), &again));
  CComQIPtr<IMPEG2PIDMap> map(pin);
  ASSERT_TRUE(map);
  ULONG pids[] = {0x101, 0x102};
  EXPECT_EQ(S_OK, map->MapPID(2, pids, MEDIA_ELEMENTARY_STREAM));
  // PIDs have 13 bits, so 0x1FFF is the highest and 0x2000 is the first value out of range.
  ULONG bad = 0x2000;
  EXPECT_EQ(E_INVALIDARG, map->MapPID(1, &bad, MEDIA_ELEMENTARY_STREAM));
  ULONG unmapped = 0x200;
  EXPECT_EQ(E_INVALIDARG, map->UnmapPID(1, &unmapped));
  // Of the two mapped PIDs this takes away 0x101, so the list below must hold 0x102 alone.
  EXPECT_EQ(S_OK, map->UnmapPID(1, &pids[0]));
  CComPtr<IEnumPIDMap> list;
  ASSERT_EQ(S_OK, map->EnumPIDMap(&list));
  PID_MAP got[8]{};
  ULONG count = 0;
  // Eight entries are asked for and one exists, so the answer is S_FALSE with a count of 1.
  EXPECT_EQ(S_FALSE, list->Next(8, got, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(0x102u, got[0].ulPID);
  EXPECT_EQ(MEDIA_ELEMENTARY_STREAM, got[0].MediaSampleContent);
  // The pin's type changes while it is not connected; a deleted pin is gone.
  CMediaType ac3;
  ac3.SetType(&MEDIATYPE_Audio);
  ac3.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
  EXPECT_EQ(S_OK, r.pins->SetOutputPinMediaType(const_cast<LPWSTR>(L"mpa"), &ac3));
  CComPtr<IEnumMediaTypes> types;
  pin->EnumMediaTypes(&types);
  AM_MEDIA_TYPE* first = nullptr;
  ASSERT_EQ(S_OK, types->Next(1, &first, nullptr));
  EXPECT_EQ(MEDIASUBTYPE_DOLBY_AC3, first->subtype);
  // The caller owns the type that Next returned; this frees its format block as well as the
  // structure.
  DeleteMediaType(first);
  EXPECT_EQ(S_OK, r.pins->DeleteOutputPin(const_cast<LPWSTR>(L"mpa")));
  EXPECT_EQ(VFW_E_NOT_FOUND, r.pins->DeleteOutputPin(const_cast<LPWSTR>(L"mpa")));
}

// A section whose CRC does not hold is not handed out; the next good one is.
TEST_F(BdaFilters, ADamagedSectionIsDroppedAndTheNextGoodOneServed) {
  // A program association table of program 0x1234 on PMT PID 0x1000.
  std::vector<BYTE> pat = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x12, 0x34, 0xF0, 0x00};
  // The length field 0x0D counts the 9 bytes that follow it and the 4 of the CRC, so the CRC is
  // taken over all 12 bytes so far and the finished section has 16.
  const uint32_t crc = qmv::bdatest::SectionCrc(pat);
  // The CRC is appended high byte first.
  for (int i = 3; i >= 0; --i) pat.push_back(BYTE(crc >> (8 * i)));
  // Wraps a section in one transport packet: the sync byte, a payload start on PID 0, the
  // continuity counter, and a pointer field of 0. The 5 header bytes and 16 of the section make
  // 21, and 0xFF fills the rest up to 188.
  auto packet = [](std::vector<BYTE> section, int cc) {
    std::vector<BYTE> p = {0x47, 0x40, 0x00, BYTE(0x10 | cc), 0x00};
    p.insert(p.end(), section.begin(), section.end());
    p.resize(188, 0xFF);
    return p;
  };
  auto damaged = pat;
  damaged[9] = 0x35;  // the program number changed, the CRC not
  const fs::path file = TestMedia().folder / "crc.ts";
  {
    // The stream has a scope of its own so that the file is closed and complete before the tuner
    // plays it.
    std::ofstream out(file, std::ios::binary);
    // The 32 damaged packets come first. The counter wraps from 15 to 0 and runs on across the
    // change, so the CRC is the only thing wrong.
    for (int i = 0; i < 64; ++i) {
      auto p = packet(i < 32 ? damaged : pat, i & 15);
      out.write(reinterpret_cast<const char*>(p.data()), 188);
    }
  }
  const fs::path description = TestMedia().folder / "crc.txt";
  std::ofstream(description) << "frequency=600000 file=" << file.string() << " pace=0 strength=50 quality=50\n";
  setenv("QMV_VIRTUAL_DVB", description.c_str(), 1);
  Reception r;
  ASSERT_TRUE(r.sections);
  ASSERT_EQ(S_OK, Tune(r.tuner, 600000));
  ASSERT_TRUE(SUCCEEDED(r.Run()));
  // The first answer must already be the good section, and so must later ones, whole and with its
  // CRC.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pat, r.Section(0x00, 0x00)) << i;
}

TEST_F(BdaFilters, ADescriptionReadsItsLinesAndFoldersAndLeavesOutWhatItCannotUse) {
  const fs::path description = TestMedia().folder / "read.txt";
  std::ofstream(description) << "name=My Stick  2  # a comment\n"
                                "frequency=474000 file=a.ts strength=7 quality=8 present=0 pace=0\n"
                                "frequency=x file=b.ts\n"
                                "frequency=482000 file=/abs/b.ts locked=0\n";
  VirtualDescription d;
  ASSERT_TRUE(ReadVirtualDescription(description.string(), d));
  // The name runs up to the comment sign, with the spaces inside it and before the sign kept.
  EXPECT_EQ(L"My Stick  2  ", d.name);
  // Three lines give a frequency, but the one with x is not a number and is left out without
  // failing the rest.
  ASSERT_EQ(2u, d.frequencies.size());
  EXPECT_EQ(474000u, d.frequencies[0].frequency);
  // A relative file is joined to the description's folder; the absolute one below stays as
  // written.
  EXPECT_EQ((TestMedia().folder / "a.ts").string(), d.frequencies[0].file);
  EXPECT_EQ(7, d.frequencies[0].strength);
  EXPECT_EQ(8, d.frequencies[0].quality);
  EXPECT_FALSE(d.frequencies[0].present);
  EXPECT_FALSE(d.frequencies[0].paced);
  EXPECT_EQ("/abs/b.ts", d.frequencies[1].file);
  EXPECT_FALSE(d.frequencies[1].locked);
  // Pacing is on unless the line has pace=0.
  EXPECT_TRUE(d.frequencies[1].paced);
  EXPECT_FALSE(ReadVirtualDescription((TestMedia().folder / "none.txt").string(), d));
}

// The one test that needs hardware: a DVB adapter of this machine tunes.
TEST_F(BdaFilters, ARealAdapterIsListedAndOpens) {
  if (!fs::exists("/dev/dvb/adapter0/frontend0")) GTEST_SKIP() << "no DVB adapter in /dev/dvb on this machine";
  // Without the variable the virtual adapter is not listed, so the first entry is a real one.
  unsetenv("QMV_VIRTUAL_DVB");
  auto adapters = ListDvbAdapters();
  ASSERT_FALSE(adapters.empty());
  // Starts as a failure, so S_OK below can only have come from the call.
  HRESULT hr = E_FAIL;
  auto adapter = OpenDvbAdapter(adapters[0].path, hr);
  EXPECT_EQ(S_OK, hr);
  ASSERT_TRUE(adapter);
}

}  // namespace
