// The RAR scan, members read across volumes, and the RAR file source, on
// RAR 4 and RAR 5 sets written by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filters/internal/rar/RARFileSource.h"
#include "filters/internal/rar/RarArchive.h"
#include "filters/internal/rar/tests/RarTestWriter.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using rartest::Bytes;
using rartest::Member;
using rartest::Volume;

struct Format {
  const char* name;
  Bytes (*write)(const Volume&);
};
const Format kFormats[] = {{"RAR4", rartest::Rar4}, {"RAR5", rartest::Rar5}};

class RarTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    dir_ = qmv::testing::MakeTestDir(std::string("rar-") + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::wstring Path(const std::string& name) const { return (dir_ / name).wstring(); }
  void Write(const std::string& name, const Volume& v) const { rartest::Write(dir_ / name, GetParam().write(v)); }

  // A member of 3000 bytes stored across three new-style volumes (1000 bytes
  // in each), after a compressed member in the first.
  Bytes WriteSet(const std::string& base, bool newNumbering = true) {
    Bytes clip = rartest::Pattern(3000, 7);
    auto part = [&](size_t i) { return Bytes(clip.begin() + 1000 * i, clip.begin() + 1000 * (i + 1)); };
    Volume v1{true,
              true,
              newNumbering,
              0,
              false,
              true,
              {{"notes.mkv", rartest::Pattern(50, 1), 80, false}, {"clip.mkv", part(0), 3000, true, false, true}}};
    Volume v2{true, false, newNumbering, 1, false, true, {{"clip.mkv", part(1), 3000, true, true, true}}};
    Volume v3{true, false, newNumbering, 2, false, false, {{"clip.mkv", part(2), 3000, true, true, false}}};
    if (newNumbering) {
      Write(base + ".part1.rar", v1);
      Write(base + ".part2.rar", v2);
      Write(base + ".part3.rar", v3);
    } else {
      Write(base + ".rar", v1);
      Write(base + ".r00", v2);
      Write(base + ".r01", v3);
    }
    return clip;
  }

  fs::path dir_;
};

TEST_P(RarTest, ListsStoredMediaMembersOnly) {
  Write("one.rar", Volume{false,
                          false,
                          true,
                          0,
                          false,
                          false,
                          {{"packed.mkv", rartest::Pattern(10, 1), 40, false},
                           {"movie.mkv", rartest::Pattern(700, 2), 700},
                           {"movie.MKV", rartest::Pattern(10, 3), 10},
                           {"readme.txt", rartest::Pattern(10, 4), 10},
                           {"secret.avi", rartest::Pattern(10, 5), 10, true, false, false, true},
                           {"song.flac", rartest::Pattern(20, 6), 20}}});
  std::wstring path = Path("one.rar");
  std::list<std::unique_ptr<CRFSFile>> files;
  int all = 0, listed = 0;
  ASSERT_EQ(CRARFileSource::ListArchiveFiles(path, files, all, listed), S_OK);
  EXPECT_EQ(all, 6);
  ASSERT_EQ(listed, 2);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.front()->filename, L"movie.mkv");
  EXPECT_EQ(files.front()->size, 700);
  EXPECT_EQ(files.back()->filename, L"song.flac");
  EXPECT_EQ(files.front()->media_type.majortype, MEDIATYPE_Stream);
  Bytes read(700);
  DWORD got = 0;
  ASSERT_EQ(files.front()->SyncRead(0, 700, read.data(), &got), S_OK);
  EXPECT_EQ(got, 700u);
  EXPECT_EQ(read, rartest::Pattern(700, 2));
  EXPECT_EQ(files.front()->SyncRead(700, 10, read.data(), &got), E_FAIL);
  EXPECT_EQ(files.front()->SyncRead(-1, 10, read.data(), &got), E_FAIL);
}

TEST_P(RarTest, AVolumeOfANewStyleSetIsScannedFromTheFirst) {
  Bytes clip = WriteSet("set");
  struct Case {
    const char* opened;
    const char* scanned;
  } cases[] = {
      {"set.part3.rar", "set.part1.rar"}, {"set.part2.rar", "set.part1.rar"}, {"set.part1.rar", "set.part1.rar"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    std::wstring path = Path(c.opened);
    std::list<std::unique_ptr<CRFSFile>> files;
    int all = 0, listed = 0;
    ASSERT_EQ(CRARFileSource::ListArchiveFiles(path, files, all, listed), S_OK);
    EXPECT_EQ(path, Path(c.scanned));
    EXPECT_EQ(all, 2);
    ASSERT_EQ(listed, 1);
    CRFSFile& file = *files.front();
    EXPECT_EQ(file.size, 3000);
    // The whole member, then a read across the boundary of volumes 1 and 2
    // and one across 2 and 3.
    Bytes whole(3000);
    DWORD got = 0;
    ASSERT_EQ(file.SyncRead(0, 3000, whole.data(), &got), S_OK);
    EXPECT_EQ(got, 3000u);
    EXPECT_EQ(whole, clip);
    for (LONGLONG at : {900LL, 1990LL}) {
      Bytes part(200);
      ASSERT_EQ(file.SyncRead(at, 200, part.data(), &got), S_OK);
      EXPECT_EQ(got, 200u);
      EXPECT_TRUE(std::equal(part.begin(), part.end(), clip.begin() + at));
    }
  }
}

TEST_P(RarTest, AMissingVolumeEndsTheMember) {
  Bytes clip = WriteSet("gap");
  fs::remove(dir_ / "gap.part3.rar");
  std::wstring path = Path("gap.part1.rar");
  std::list<std::unique_ptr<CRFSFile>> files;
  int all = 0, listed = 0;
  ASSERT_EQ(CRARFileSource::ListArchiveFiles(path, files, all, listed), S_OK);
  ASSERT_EQ(files.size(), 1u);
  Bytes whole(3000);
  DWORD got = 0;
  ASSERT_EQ(files.front()->SyncRead(0, 3000, whole.data(), &got), S_OK);
  EXPECT_EQ(got, 2000u);
  EXPECT_TRUE(std::equal(clip.begin(), clip.begin() + 2000, whole.begin()));
  EXPECT_EQ(files.front()->SyncRead(2500, 10, whole.data(), &got), E_FAIL);
}

TEST_P(RarTest, RefusesEncryptedHeadersAndWhatIsNoArchive) {
  Write("locked.rar", Volume{false, false, true, 0, true, false, {{"movie.mkv", rartest::Pattern(10, 1), 10}}});
  rartest::Write(dir_ / "plain.rar", rartest::Pattern(200, 3));
  std::list<std::unique_ptr<CRFSFile>> files;
  int all = 0, listed = 0;
  std::wstring path = Path("locked.rar");
  EXPECT_EQ(CRARFileSource::ListArchiveFiles(path, files, all, listed), VFW_E_ENUM_OUT_OF_SYNC);
  path = Path("plain.rar");
  EXPECT_EQ(CRARFileSource::ListArchiveFiles(path, files, all, listed), E_FAIL);
  path = Path("missing.rar");
  EXPECT_EQ(CRARFileSource::ListArchiveFiles(path, files, all, listed), E_FAIL);
  EXPECT_TRUE(files.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, RarTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

class Rar4OnlyTest : public RarTest {};

TEST_P(Rar4OnlyTest, AnOldStyleSetIsScannedFromItsRarVolume) {
  Bytes clip = WriteSet("old", false);
  std::wstring path = Path("old.r01");
  std::list<std::unique_ptr<CRFSFile>> files;
  int all = 0, listed = 0;
  ASSERT_EQ(CRARFileSource::ListArchiveFiles(path, files, all, listed), S_OK);
  EXPECT_EQ(path, Path("old.rar"));
  ASSERT_EQ(files.size(), 1u);
  Bytes whole(3000);
  DWORD got = 0;
  ASSERT_EQ(files.front()->SyncRead(0, 3000, whole.data(), &got), S_OK);
  EXPECT_EQ(whole, clip);
}

INSTANTIATE_TEST_SUITE_P(Formats, Rar4OnlyTest, ::testing::Values(kFormats[0]),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RarVolumeNames, NextAndFirst) {
  struct Case {
    const wchar_t* name;
    bool newNumbering;
    const wchar_t* next;
    const wchar_t* first;
  } cases[] = {
      {L"C:\\a\\x.part1.rar", true, L"C:\\a\\x.part2.rar", L"C:\\a\\x.part1.rar"},
      {L"C:\\a\\x.part09.rar", true, L"C:\\a\\x.part10.rar", L"C:\\a\\x.part01.rar"},
      {L"C:\\a\\x.part99.rar", true, L"C:\\a\\x.part100.rar", L"C:\\a\\x.part01.rar"},
      {L"C:\\a\\x.rar", false, L"C:\\a\\x.r00", L"C:\\a\\x.rar"},
      {L"C:\\a\\x.r00", false, L"C:\\a\\x.r01", L"C:\\a\\x.rar"},
      {L"C:\\a\\x.r99", false, L"C:\\a\\x.s00", L"C:\\a\\x.rar"},
      {L"C:\\a\\X.RAR", false, L"C:\\a\\X.R00", L"C:\\a\\X.RAR"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qmv::rar::NextVolumeName(c.name, c.newNumbering), c.next) << c.name;
    EXPECT_EQ(qmv::rar::FirstVolumeName(c.name, c.newNumbering), c.first) << c.name;
  }
}

// ------------------------------------------------------------ the filter

// A downstream pin that only asks for IAsyncReader.
class RarSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qmv::testing::MakeTestDir("rar-source");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    first_ = rartest::Pattern(5000, 1);
    second_ = rartest::Pattern(3000, 2);
    rartest::Write(dir_ / "two.rar",
                   rartest::Rar5(Volume{
                       false, false, true, 0, false, false, {{"a.mkv", first_, 5000}, {"b.avi", second_, 3000}}}));
    rartest::Write(dir_ / "one.rar",
                   rartest::Rar4(Volume{false, false, true, 0, false, false, {{"only.mp4", first_, 5000}}}));
    HRESULT hr = S_OK;
    source_ = new CRARFileSource(nullptr, &hr);
    source_->AddRef();
  }
  void TearDown() override {
    CRARFileSource::SetChooser(nullptr);
    CRFSOutputPin::SetThreadStarterForTest(nullptr);
    source_->Release();
  }
  std::wstring Path(const char* name) const { return (dir_ / name).wstring(); }
  CRFSOutputPin* Pin() { return static_cast<CRFSOutputPin*>(source_->GetPin(0)); }

  fs::path dir_;
  Bytes first_, second_;
  CRARFileSource* source_ = nullptr;
};

TEST_F(RarSourceTest, OneMemberIsTakenWithoutAskingAndLoadWorksOnce) {
  bool asked = false;
  CRARFileSource::SetChooser([&](const std::vector<std::wstring>&) {
    asked = true;
    return 0;
  });
  ASSERT_EQ(source_->Load(Path("one.rar").c_str(), nullptr), S_OK);
  EXPECT_FALSE(asked);
  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(source_->GetCurFile(&name, &mt), S_OK);
  EXPECT_STREQ(name, L"only.mp4");
  EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
  CoTaskMemFree(name);
  FreeMediaType(mt);
  EXPECT_EQ(source_->Load(Path("one.rar").c_str(), nullptr), E_UNEXPECTED);
  EXPECT_EQ(source_->Load(nullptr, nullptr), E_POINTER);

  LONGLONG total = 0, available = 0;
  ASSERT_EQ(Pin()->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 5000);
  Bytes data(100);
  ASSERT_EQ(Pin()->SyncRead(4950, 100, data.data()), S_OK);
  EXPECT_TRUE(std::equal(first_.begin() + 4950, first_.end(), data.begin()));
  EXPECT_EQ(Pin()->SyncRead(0, -1, data.data()), E_UNEXPECTED);
}

TEST_F(RarSourceTest, SeveralMembersNeedARequestedNameOrAChoice) {
  struct Case {
    const wchar_t* requested;  // null: none
    int choice;                // what the chooser answers
    HRESULT hr;
    const wchar_t* selected;
  } cases[] = {
      {L"b.avi", 0, S_OK, L"b.avi"},
      {L"c.avi", 0, VFW_E_INVALIDMEDIATYPE, nullptr},
      {nullptr, 1, S_OK, L"b.avi"},
      {nullptr, -1, VFW_E_INVALIDMEDIATYPE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> filter = new CRARFileSource(nullptr, &hr);
    auto* source = static_cast<CRARFileSource*>(filter.p);
    if (c.requested) source->SetRequestedFile(c.requested);
    std::vector<std::wstring> offered;
    CRARFileSource::SetChooser([&](const std::vector<std::wstring>& names) {
      offered = names;
      return c.choice;
    });
    EXPECT_EQ(source->Load(Path("two.rar").c_str(), nullptr), c.hr);
    if (!c.requested) {
      EXPECT_EQ(offered, (std::vector<std::wstring>{L"a.mkv", L"b.avi"}));
    }
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
    if (c.selected) {
      EXPECT_STREQ(name, c.selected);
      CoTaskMemFree(name);
    } else {
      EXPECT_EQ(name, nullptr);
      CMediaType mt;
      EXPECT_EQ(static_cast<CRFSOutputPin*>(source->GetPin(0))->GetMediaType(0, &mt), E_UNEXPECTED);
    }
  }
}

TEST_F(RarSourceTest, MediaTypesOfThePin) {
  AM_MEDIA_TYPE given{};
  given.majortype = MEDIATYPE_Stream;
  given.subtype = MEDIASUBTYPE_Avi;
  ASSERT_EQ(source_->Load(Path("one.rar").c_str(), &given), S_OK);
  CMediaType mt;
  ASSERT_EQ(Pin()->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_Avi);
  ASSERT_EQ(Pin()->GetMediaType(1, &mt), S_OK);
  EXPECT_EQ(mt.majortype, GUID_NULL);
  EXPECT_EQ(mt.subtype, GUID_NULL);
  EXPECT_EQ(Pin()->GetMediaType(2, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(Pin()->GetMediaType(-1, &mt), E_INVALIDARG);
  CMediaType check;
  check.majortype = MEDIATYPE_Stream;
  check.subtype = MEDIASUBTYPE_Avi;
  EXPECT_EQ(Pin()->CheckMediaType(&check), S_OK);
  check.subtype = MEDIASUBTYPE_WAVE;
  EXPECT_EQ(Pin()->CheckMediaType(&check), S_FALSE);
  check.majortype = MEDIATYPE_Video;
  EXPECT_EQ(Pin()->CheckMediaType(&check), S_FALSE);
}

// Samples from an allocator of the pin, with byte ranges as times.
struct Samples {
  CComPtr<IMemAllocator> allocator;
  explicit Samples(CRFSOutputPin* pin, LONG align = 1, LONG count = 4) {
    HRESULT hr = S_OK;
    CComPtr<IMemAllocator> preferred;
    auto* own = new CMemAllocator(L"test", nullptr, &hr);
    own->QueryInterface(__uuidof(IMemAllocator), reinterpret_cast<void**>(&preferred));
    ALLOCATOR_PROPERTIES props{count, 4096, align, 0};
    EXPECT_EQ(pin->RequestAllocator(preferred, &props, &allocator), S_OK);
    ALLOCATOR_PROPERTIES actual{};
    allocator->SetProperties(&props, &actual);
    allocator->Commit();
  }
  ~Samples() { allocator->Decommit(); }
  IMediaSample* Get(LONGLONG pos, LONGLONG length) {
    IMediaSample* sample = nullptr;
    allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    REFERENCE_TIME start = pos * 10000000, stop = (pos + length) * 10000000;
    sample->SetTime(&start, &stop);
    return sample;
  }
};

TEST_F(RarSourceTest, QueuedRequestsComeBackWithTheirBytes) {
  ASSERT_EQ(source_->Load(Path("one.rar").c_str(), nullptr), S_OK);
  Samples samples(Pin());
  const LONGLONG ranges[][2] = {{0, 1000}, {1000, 2048}, {4500, 1000}};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Pin()->Request(samples.Get(ranges[i][0], ranges[i][1]), static_cast<DWORD_PTR>(i)), S_OK);
  for (int i = 0; i < 3; ++i) {
    IMediaSample* sample = nullptr;
    DWORD_PTR user = 99;
    ASSERT_EQ(Pin()->WaitForNext(5000, &sample, &user), S_OK);
    ASSERT_EQ(user, static_cast<DWORD_PTR>(i));  // oldest first
    LONG expected = static_cast<LONG>(std::min<LONGLONG>(ranges[i][1], 5000 - ranges[i][0]));
    EXPECT_EQ(sample->GetActualDataLength(), expected);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(std::memcmp(data, first_.data() + ranges[i][0], static_cast<size_t>(expected)), 0);
    sample->Release();
  }
  IMediaSample* none = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(Pin()->WaitForNext(50, &none, &user), VFW_E_TIMEOUT);
}

TEST_F(RarSourceTest, FlushingHandsBackWhatIsQueued) {
  ASSERT_EQ(source_->Load(Path("one.rar").c_str(), nullptr), S_OK);
  Samples samples(Pin());
  IMediaSample* a = samples.Get(0, 100);
  IMediaSample* b = samples.Get(100, 100);
  ASSERT_EQ(Pin()->Request(a, 1), S_OK);
  ASSERT_EQ(Pin()->Request(b, 2), S_OK);
  ASSERT_EQ(Pin()->BeginFlush(), S_OK);
  IMediaSample* c = samples.Get(200, 100);
  EXPECT_EQ(Pin()->Request(c, 3), VFW_E_WRONG_STATE);
  c->Release();
  IMediaSample* sample = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(Pin()->WaitForNext(5000, &sample, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(sample, a);
  EXPECT_EQ(user, 1u);
  EXPECT_EQ(Pin()->WaitForNext(5000, &sample, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(sample, b);
  EXPECT_EQ(Pin()->WaitForNext(5000, &sample, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(sample, nullptr);
  ASSERT_EQ(Pin()->EndFlush(), S_OK);
  a->Release();
  b->Release();
}

TEST_F(RarSourceTest, AlignmentIsEnforced) {
  ASSERT_EQ(source_->Load(Path("one.rar").c_str(), nullptr), S_OK);
  Samples samples(Pin(), 512);
  IMediaSample* odd = samples.Get(100, 512);
  EXPECT_EQ(Pin()->Request(odd, 0), VFW_E_BADALIGN);
  EXPECT_EQ(Pin()->SyncReadAligned(odd), VFW_E_BADALIGN);
  odd->Release();
  // The end of the member is rounded up to the alignment.
  IMediaSample* last = samples.Get(4608, 1024);
  ASSERT_EQ(Pin()->SyncReadAligned(last), S_OK);
  EXPECT_EQ(last->GetActualDataLength(), 5000 - 4608);
  REFERENCE_TIME start = 0, stop = 0;
  last->GetTime(&start, &stop);
  EXPECT_EQ(stop, 5120LL * 10000000);
  last->Release();
}

// A request whose worker cannot start fails; nothing is queued for it.
TEST_F(RarSourceTest, ARequestWithoutWorkerFails) {
  ASSERT_EQ(source_->Load(Path("one.rar").c_str(), nullptr), S_OK);
  Samples samples(Pin());
  CRFSOutputPin::SetThreadStarterForTest([](LPTHREAD_START_ROUTINE, LPVOID) -> HANDLE {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  });
  IMediaSample* sample = samples.Get(0, 100);
  HRESULT hr = Pin()->Request(sample, 0);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
  IMediaSample* none = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(Pin()->WaitForNext(20, &none, &user), VFW_E_TIMEOUT);
  sample->Release();
}

}  // namespace

// A RAR 5 file header whose sizes claim more than the header or the file can
// hold is refused where it stands, after the sound member before it.
TEST(Rar5MalformedHeaders, SizesBeyondTheHeaderAreRefused) {
  using rartest::Vint;
  Bytes fields;
  Vint(fields, 0);     // file flags
  Vint(fields, 16);    // unpacked size
  Vint(fields, 0x20);  // attributes
  Vint(fields, 0);     // compression: stored
  Vint(fields, 0);     // host OS
  Vint(fields, 7);
  for (char ch : std::string("bad.mkv")) fields.push_back(static_cast<uint8_t>(ch));
  struct Case {
    const char* name;
    uint64_t extraSize;
    uint64_t dataSize;
  };
  const Case cases[] = {
      {"extra-area-before-header", 0x3FFF, 16},
      {"extra-area-over-the-fields", fields.size() + 1, 16},
      {"data-beyond-any-position", 0, 0x7FFFFFFFFFFFFFF0ull},
  };
  const fs::path dir = qmv::testing::MakeTestDir("rar5-malformed");
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file =
        rartest::Rar5(Volume{false, false, true, 0, false, false, {{"good.mkv", rartest::Pattern(16, 1), 16}}});
    file.resize(file.size() - 8);  // without the end-of-archive header (checksum, size, type, flags, field)
    Bytes body;
    Vint(body, 2);       // file header
    Vint(body, 0x0003);  // extra area and data present
    Vint(body, c.extraSize);
    Vint(body, c.dataSize);
    body.insert(body.end(), fields.begin(), fields.end());
    Bytes header = {0, 0, 0, 0};  // the checksum, which the scan does not check
    Vint(header, body.size());
    header.insert(header.end(), body.begin(), body.end());
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), 16, 0x55);
    const fs::path path = dir / (std::string(c.name) + ".rar");
    rartest::Write(path, file);

    qmv::rar::RarVolume volume;
    ASSERT_EQ(volume.Open(path.wstring()), qmv::rar::OpenResult::Ok);
    qmv::rar::FileHeader member;
    ASSERT_EQ(volume.Next(member), qmv::rar::RarVolume::Header::File);
    EXPECT_EQ(member.name, L"good.mkv");
    EXPECT_EQ(volume.Next(member), qmv::rar::RarVolume::Header::None);
    EXPECT_EQ(member.name, L"good.mkv");
  }
}
