// Cover art: images beside the media, the folder's cover, SACD track
// descriptors and pictures embedded in the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/DsmBags.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/uuids.h"
#include "routing/CoverArt.h"
#include "routing/tests/TempFolderTest.h"

namespace {

namespace fs = std::filesystem;

using CoverArtTest = TempFolderTest;

// Covers the two simple lookups: one by the media's own name, which prefers the JPEG when a PNG is
// there too and gives nothing for a URL, and one for a folder.
TEST_F(CoverArtTest, ImagesBesideTheMediaAndInTheFolder) {
  Write("song.png");
  Write("song.jpg");
  EXPECT_EQ(PathOf("song.jpg"), FindCoverArtForMedia(PathOf("song.flac")));
  EXPECT_EQ(CStringW(), FindCoverArtForMedia(PathOf("other.flac")));
  EXPECT_EQ(CStringW(), FindCoverArtForMedia(L"http://host/song.flac"));

  // Images named after a song do not count as the folder's cover.
  EXPECT_EQ(CStringW(), FindCoverArtFile(Dir()));
  // Each file added from here on must outrank those before it: "cover" beats "folder", which beats
  // "front", and a bitmap is enough for "cover".
  Write("front.jpg");
  EXPECT_EQ(Dir() + L"\\front.jpg", FindCoverArtFile(Dir()));
  Write("folder.jpg");
  EXPECT_EQ(Dir() + L"\\folder.jpg", FindCoverArtFile(Dir()));
  Write("cover.bmp");
  EXPECT_EQ(Dir() + L"\\cover.bmp", FindCoverArtFile(Dir()));
  EXPECT_EQ(CStringW(), FindCoverArtFile(L""));
}

// QMV-ZUreda's lookup: named after the media first (and then marked as found
// beside it), the folder's front, cover and folder images next, an image
// holding the author's name last; "jp*g" finds both spellings, and names
// compare as the file system compares them (with case here).
TEST_F(CoverArtTest, TheSecondEditionsLookupBesideTheMediaThenTheFolderThenTheAuthor) {
  const auto Text = [](const CStringW& path) { return std::wstring(path.GetString()); };
  const auto Lookup = [&](const CStringW& b, const CStringW& folder, const CStringW& author, bool* f) {
    return Text(FindCoverArtFile(b, folder, author, f));
  };
  const CStringW base = PathOf("song");
  // Starts as true so that the first lookup has to write false itself when it finds nothing.
  bool found = true;
  EXPECT_EQ(std::wstring(), Lookup(base, Dir(), L"Anna", &found));
  EXPECT_FALSE(found);
  Write("Some Anna Live.jpg");
  EXPECT_EQ(Text(Dir() + L"\\Some Anna Live.jpg"), Lookup(base, Dir(), L"Anna", &found));
  EXPECT_FALSE(found);
  // An empty author must match no image; taken as a plain substring it would be part of every
  // name.
  EXPECT_EQ(std::wstring(), Lookup(base, Dir(), L"", &found));
  Write("folder.bmp");
  EXPECT_EQ(Text(Dir() + L"\\folder.bmp"), Lookup(base, Dir(), L"Anna", &found));
  Write("front.jpeg");
  EXPECT_EQ(Text(Dir() + L"\\front.jpeg"), Lookup(base, Dir(), L"Anna", &found));
  EXPECT_FALSE(found);
  Write("song.jpg");
  // The new folder cover must not win over the image named after the song, the only kind of match
  // that sets the flag.
  Write("cover.png");
  EXPECT_EQ(Text(PathOf("song.jpg")), Lookup(base, Dir(), L"Anna", &found));
  EXPECT_TRUE(found);
  // Without a folder nothing is looked for.
  EXPECT_EQ(std::wstring(), Lookup(base, L"", L"Anna", &found));
  EXPECT_FALSE(found);
}

// A descriptor is text with a version line, the disc image and a track number, and in version 2 a
// mode. The result is the cover found for the image, and an empty one means the descriptor was
// refused. Track 0 is allowed in version 2 only, and "other.sacd", which has no picture of its own
// name, falls back to the folder's cover.
TEST_F(CoverArtTest, SacdTrackDescriptors) {
  Write("disc.iso");
  Write("disc.jpg");
  Write("other.sacd");
  Write("cover.png");
  Write("song.dsf");
  const CStringW cover = Dir() + L"\\disc.jpg";  // joined the Windows way
  struct {
    const char* what;
    // A std::string, because one case holds a NUL byte that a C string would cut off.
    std::string text;
    CStringW expected;
  } const cases[] = {
      {"version 1", "QUOR-SACD-TRACK-1\ndisc.iso\n3\n", cover},
      {"CR LF", "QUOR-SACD-TRACK-1\r\ndisc.iso\r\n3\r\n", cover},
      {"folder cover", "QUOR-SACD-TRACK-1\nother.sacd\n1\n", Dir() + L"\\cover.png"},
      {"absolute target", "QUOR-SACD-TRACK-1\n" + (m_dir / "disc.iso").string() + "\n3\n", PathOf("disc.jpg")},
      {"byte-order mark", "\xEF\xBB\xBFQUOR-SACD-TRACK-1\ndisc.iso\n3\n", L""},
      {"version 1 track 0", "QUOR-SACD-TRACK-1\ndisc.iso\n0\n", L""},
      {"version 2 track 0", "QUOR-SACD-TRACK-2\ndisc.iso\n0\nstereo\n", cover},
      {"track 256", "QUOR-SACD-TRACK-1\ndisc.iso\n256\n", L""},
      {"track 007", "QUOR-SACD-TRACK-1\ndisc.iso\n007\n", cover},
      {"leading space", "QUOR-SACD-TRACK-1\ndisc.iso\n 7\n", L""},
      {"letter", "QUOR-SACD-TRACK-1\ndisc.iso\n7a\n", L""},
      {"huge track", "QUOR-SACD-TRACK-1\ndisc.iso\n99999999999\n", L""},
      {"version 2 without mode", "QUOR-SACD-TRACK-2\ndisc.iso\n1\n", L""},
      {"version 2 capital mode", "QUOR-SACD-TRACK-2\ndisc.iso\n1\nStereo\n", L""},
      {"not a disc image", "QUOR-SACD-TRACK-1\nsong.dsf\n1\n", L""},
      {"missing image", "QUOR-SACD-TRACK-1\nnone.iso\n1\n", L""},
      {"empty target", "QUOR-SACD-TRACK-1\n\n1\n", L""},
      {"network target", "QUOR-SACD-TRACK-1\n\\\\host\\share\\disc.iso\n1\n", L""},
      {"device target", "QUOR-SACD-TRACK-1\n\\\\?\\Z:" + (m_dir / "disc.iso").string() + "\n1\n", L""},
      {"NUL byte", std::string("QUOR-SACD-TRACK-1\ndisc.iso\n3\n") + '\0', L""},
      {"65537 bytes", "QUOR-SACD-TRACK-1\ndisc.iso\n3\n" + std::string(65537 - 28, '#'), L""},
  };
  // Each case overwrites the same descriptor file, and the label tells which one failed.
  for (const auto& c : cases)
    EXPECT_EQ(CStringA(c.expected).GetString(),
              std::string(CStringA(ReadSacdTrackDescriptor(Write("track.quorsacd", c.text))).GetString()))
        << c.what;
  // A disc image given directly is looked up as a target is.
  EXPECT_EQ(PathOf("disc.jpg"), ReadSacdTrackDescriptor(PathOf("disc.iso")));
  // The file exists but is neither a descriptor nor a disc image, so nothing is looked up for it.
  EXPECT_EQ(CStringW(), ReadSacdTrackDescriptor(PathOf("song.dsf")));
  EXPECT_EQ(CStringW(), ReadSacdTrackDescriptor(L"http://host/disc.iso"));
}

// A filter without pins that offers a fixed list of resources through IDSMResourceBag, standing in
// for a source filter that has read pictures from a file. It only has to be in the graph for its
// pictures to be found.
class CResourceFilter : public CBaseFilter, public IDSMResourceBag {
 public:
  struct Entry {
    std::wstring name, description, mime;
    std::string data;
  };
  explicit CResourceFilter(std::vector<Entry> entries)
      : CBaseFilter(L"Resources", nullptr, &m_lock, GUID_NULL), m_entries(std::move(entries)) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The base class does not know this interface, so it is answered here and the rest is passed
    // on. GetInterface also adds the reference the caller must release.
    if (riid == __uuidof(IDSMResourceBag)) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  STDMETHODIMP_(DWORD) GetResourceCount() override { return DWORD(m_entries.size()); }
  STDMETHODIMP GetResource(DWORD i, BSTR* name, BSTR* desc, BSTR* mime, BYTE** data, DWORD* len,
                           DWORD_PTR* tag) override {
    if (i >= m_entries.size()) return E_INVALIDARG;
    // The caller owns the three strings and the data block and frees them with SysFreeString and
    // CoTaskMemFree. The extra byte keeps the allocation from having size 0 when an entry has no
    // data.
    const Entry& e = m_entries[i];
    *name = SysAllocString(e.name.c_str());
    *desc = SysAllocString(e.description.c_str());
    *mime = SysAllocString(e.mime.c_str());
    *len = DWORD(e.data.size());
    *data = static_cast<BYTE*>(CoTaskMemAlloc(e.data.size() + 1));
    std::copy(e.data.begin(), e.data.end(), *data);
    if (tag) *tag = 0;
    return S_OK;
  }
  // The bag is read-only: its entries are fixed by the constructor, and the calls that would
  // change them report E_NOTIMPL.
  STDMETHODIMP SetResource(DWORD, LPCWSTR, LPCWSTR, LPCWSTR, const BYTE*, DWORD, DWORD_PTR) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP AppendResource(LPCWSTR, LPCWSTR, LPCWSTR, const BYTE*, DWORD, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveResourceAt(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveAllResources(DWORD_PTR) override { return E_NOTIMPL; }

 private:
  CCritSec m_lock;
  std::vector<Entry> m_entries;
};

TEST(EmbeddedCoverArt, MarkedCoversWinOverOtherImages) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  // Entries named "EmbeddedCover..." are marked covers. Among them "Front Cover" replaces "Back",
  // but the later "Cover" does not replace it. Without marks the first image is kept until one
  // named "cover" replaces it, and "front" then comes too late. A marked entry wins even with the
  // type "x".
  struct {
    const char* what;
    std::vector<CResourceFilter::Entry> entries;
    std::string expected;
  } const cases[] = {
      {"front cover beats back",
       {{L"EmbeddedCover1", L"Back", L"image/jpeg", "back"},
        {L"EmbeddedCover2", L"Front Cover", L"image/jpeg", "front"},
        {L"EmbeddedCover3", L"Cover", L"image/jpeg", "later"}},
       "front"},
      {"named cover replaces the first unmarked image once",
       {{L"folder", L"", L"image/png", "folder"},
        {L"cover", L"", L"image/png", "cover"},
        {L"front", L"", L"image/png", "front"}},
       "cover"},
      {"marked beats unmarked",
       {{L"picture", L"", L"image/png", "picture"},
        {L"EmbeddedCover", L"", L"x", "marked"},
        {L"front", L"", L"image/png", "front"}},
       "marked"},
      {"no images", {{L"font", L"", L"application/x-font", "font"}, {L"EmbeddedCover", L"", L"", ""}}, ""},
  };
  for (const auto& c : cases) {
    ATL::CComPtr<IFilterGraph> graph;
    ASSERT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER));
    // The base classes start a new object at a count of 0, so this pointer holds the first
    // reference and the graph adds its own.
    ATL::CComPtr<IBaseFilter> filter(new CResourceFilter(c.entries));
    ASSERT_EQ(S_OK, graph->AddFilter(filter, L"Resources"));
    // Filled beforehand so that the case without images also proves that the call empties the
    // vector on failure.
    std::vector<BYTE> data{1, 2, 3};
    graph.p->AddRef();  // the reference the call takes over and releases
    EXPECT_EQ(!c.expected.empty(), LoadEmbeddedCoverArt(graph.p, data)) << c.what;
    EXPECT_EQ(c.expected, std::string(data.begin(), data.end())) << c.what;
    graph->RemoveFilter(filter);
  }
  // Runs after the loop, when the graph and filter pointers of each case have already been
  // released; COM objects must not outlive this call.
  CoUninitialize();
}

}  // namespace
