// The "Resources" page of the file properties: the files embedded in the
// media as the graph's filters offer them, saved whole to the chosen file,
// and opened in the browser through the web server by a token that names
// the record.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dialogs/PPageFileInfoRes.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/control.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/pathmap.h"
#include "platform/threads/synchapi.h"

namespace {

using namespace qmv::dialogs_test;
namespace fs = std::filesystem;

// A filter that offers resources and nothing else.
class BagFilter : public CBaseFilter, public IDSMResourceBagImpl {
 public:
  BagFilter() : CBaseFilter(L"Bag", nullptr, &m_lock, GUID_NULL) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // Only the bag interface is answered here; every other request goes on to the base filter. The
    // cast picks the right one of the two base classes, and GetInterface adds the reference the
    // caller must release.
    if (riid == __uuidof(IDSMResourceBag)) return GetInterface(static_cast<IDSMResourceBag*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  // With no pins the filter can join a graph without being connected to anything.
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  void Add(const wchar_t* name, const wchar_t* mime, const std::string& data) {
    // The size comes from the string and not from a terminator, so data with a null byte inside
    // goes in whole.
    AppendResource(name, L"", mime, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0);
  }

 private:
  CCritSec m_lock;
};

// A file source that names its file.
class NamedSource : public IFileSourceFilter {
 public:
  // Meant to live on the stack: the reference counts below are constants and nothing deletes the
  // object, so it must outlive whoever holds a pointer to it.
  explicit NamedSource(const wchar_t* name) : m_name(name) {}
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*) override {
    // Room for the terminator is included: a name of 22 characters takes 23 wide characters. The
    // memory comes from CoTaskMemAlloc because the caller of GetCurFile frees it with
    // CoTaskMemFree.
    const size_t bytes = (m_name.size() + 1) * sizeof(wchar_t);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    memcpy(*name, m_name.c_str(), bytes);
    return S_OK;
  }

 private:
  std::wstring m_name;
};

// An opener that records the address the shell gives it.
struct RecordingOpener {
  // The script names its output after its own path, $0, which is how Out() knows where to look.
  // The variable has to be set before the page opens an address.
  explicit RecordingOpener(const fs::path& folder) : script(folder / "opener.sh") {
    // Written aside and moved, so that the file appears whole.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n";
    // The stream above was a temporary, so the script is already closed and flushed here; it still
    // needs the right to be executed.
    fs::permissions(script, fs::perms::owner_all);
    setenv("QMV_SHELL_OPENER", script.c_str(), 1);
  }
  ~RecordingOpener() { unsetenv("QMV_SHELL_OPENER"); }
  fs::path Out() const { return script.string() + ".out"; }
  // The opener runs as a process of its own that nothing hands back to
  // wait for; its file appearing is the event.
  std::string Heard() const {
    // Gives up after 6000 waits of 10 ms, about a minute. A file that never came then reads as an
    // empty string, so the test fails on its comparison and does not hang.
    for (int i = 0; i < 6000 && !fs::exists(Out()); ++i) Sleep(10);
    std::ifstream in(Out());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path script;
};

class PPageFileInfoResTest : public PlayerDialogTest {
 protected:
  void SetUp() override {
    PlayerDialogTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The graph is a COM object, so it is made only after CoInitializeEx and let go in TearDown
    // before CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(graph.CoCreateInstance(CLSID_FilterGraph)));
  }
  void TearDown() override {
    // The sheet keeps a plain pointer to the page, so the window goes first, then the sheet, then
    // the page. The checks cover a test that never opened a sheet and one that has already
    // destroyed its window.
    if (sheet && sheet->m_hWnd) sheet->DestroyWindow();
    sheet.reset();
    page.reset();
    graph.Release();
    CoUninitialize();
    PlayerDialogTest::TearDown();
  }
  BagFilter* AddBag() {
    // A new filter starts with no references. The smart pointer holds it during the call, and
    // afterwards the graph's own reference keeps the returned pointer valid, until the graph is
    // released.
    auto* bag = new BagFilter;
    CComPtr<IBaseFilter> held(bag);
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(held, L"Bag")));
    return bag;
  }
  // The page in a sheet of its own, shown without a modal loop.
  void Open(const CString& path = L"C:\\Videos\\film.mkv", IFileSourceFilter* source = nullptr) {
    // The tests add their bags before this call, so the graph is complete when the page is built.
    page = std::make_unique<CPPageFileInfoRes>(path, graph, source);
    sheet = std::make_unique<CPropertySheet>(L"Properties");
    sheet->AddPage(page.get());
    ASSERT_TRUE(sheet->Create());
    Pump();
  }
  CListCtrl& List() { return *static_cast<CListCtrl*>(page->GetDlgItem(IDC_FILEINFO_RESOURCES)); }
  std::vector<std::wstring> Row(int row) {
    return {List().GetItemText(row, 0).GetString(), List().GetItemText(row, 1).GetString()};
  }
  // Setting an item's state does not move the selection mark, so that is set as well. WM_KICKIDLE
  // is sent by hand because no modal loop runs here to send it, and the Save button's state is
  // refreshed on it.
  void Select(int row) {
    List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    List().SendMessage(LVM_SETSELECTIONMARK, 0, row);
    page->SendMessage(WM_KICKIDLE, 0, 0);
  }
  // Sends the messages of a real double click in their order, aimed at the middle of the row's
  // label in the list's own coordinates. The row must therefore be within the visible part of the
  // list.
  void DoubleClick(int row) {
    CRect cell;
    ASSERT_TRUE(List().GetItemRect(row, &cell, LVIR_LABEL));
    const LPARAM at = MAKELPARAM(cell.CenterPoint().x, cell.CenterPoint().y);
    List().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    List().SendMessage(WM_LBUTTONUP, 0, at);
    List().SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    List().SendMessage(WM_LBUTTONUP, 0, at);
    Pump();
  }
  // Binary mode keeps the bytes as they are; a file that is missing reads as an empty string.
  static std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  CComPtr<IGraphBuilder> graph;
  std::unique_ptr<CPPageFileInfoRes> page;
  std::unique_ptr<CPropertySheet> sheet;
};

// The resources go in as zebra, cover, font from two filters and are expected as cover, font,
// zebra. Row numbers therefore differ from the order of adding, and the saves below show that a
// row still leads to its own bytes.
TEST_F(PPageFileInfoResTest, EveryBagsResourcesAreListedByNameEachSavedWhole) {
  BagFilter* first = AddBag();
  // The length is given because a string built from the literal alone would stop at the null,
  // after 4 of the 10 bytes.
  first->Add(L"zebra.png", L"image/png", std::string("\x89PNG\0zebra", 10));
  first->Add(L"cover", L"image/jpeg", "jpeg bytes");
  AddBag()->Add(L"font.ttf", L"application/x-truetype-font", "glyphs");
  Open();
  ASSERT_TRUE(page->HasResources());
  ASSERT_EQ(List().GetItemCount(), 3);
  EXPECT_EQ(Row(0), (std::vector<std::wstring>{L"cover", L"image/jpeg"}));
  EXPECT_EQ(Row(1), (std::vector<std::wstring>{L"font.ttf", L"application/x-truetype-font"}));
  EXPECT_EQ(Row(2), (std::vector<std::wstring>{L"zebra.png", L"image/png"}));
  EXPECT_EQ(Text(*page, IDC_FILEINFO_TOPLINE), L"film.mkv");

  // Nothing chosen: the button is off and a save asks nothing.
  page->SendMessage(WM_KICKIDLE, 0, 0);
  EXPECT_FALSE(Enabled(*page, IDC_FILEINFO_SAVE_RESOURCE));
  // The command goes straight to the page, since a click on a disabled button would not send one.
  page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FILEINFO_SAVE_RESOURCE, BN_CLICKED), 0);
  EXPECT_TRUE(Asked("save").empty());

  struct Case {
    int row;
    const char* file;
    std::string bytes;
  } cases[] = {{2, "saved.png", std::string("\x89PNG\0zebra", 10)}, {0, "cover.jpg", "jpeg bytes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Select(c.row);
    EXPECT_TRUE(Enabled(*page, IDC_FILEINFO_SAVE_RESOURCE));
    Answer(std::string("save -> ") + (folder / c.file).string());
    Click(*page, IDC_FILEINFO_SAVE_RESOURCE);
    EXPECT_EQ(ReadAll(folder / c.file), c.bytes);
  }
  // The resource's own name is proposed, without an extension added.
  EXPECT_EQ(Asked("save"), (std::vector<std::wstring>{L"zebra.png", L"cover"}));
}

TEST_F(PPageFileInfoResTest, TheBrowserIsGivenTheRecordsTokenWhileTheWebServerRuns) {
  AddBag()->Add(L"notes.txt", L"text/plain", "embedded notes");
  RecordingOpener opener(folder);
  // The first half runs with the server off: a message box and no address. The second half turns
  // it on with the same page open, so the page has to look at the setting at each double click.
  settings().EnableWebServer = false;
  Open();
  Select(0);
  DoubleClick(0);
  ASSERT_EQ(MessageBoxes().size(), 1u);
  // Only the start of the message is compared.
  EXPECT_EQ(MessageBoxes()[0].substr(0, 60), L"In order to view an embedded resource in your browser you ha");
  EXPECT_FALSE(fs::exists(opener.Out()));

  settings().EnableWebServer = true;
  settings().WebServerPort = 24680;
  DoubleClick(0);
  const std::string heard = opener.Heard();
  const std::string prefix = "http://localhost:24680/viewres.html?id=";
  ASSERT_EQ(heard.substr(0, prefix.size()), prefix);
  // Whatever follows the prefix is the id, up to the end of the address.
  const std::wstring id(heard.begin() + static_cast<std::ptrdiff_t>(prefix.size()), heard.end());
  // The id is not where the record lives, and it reads the record back.
  wchar_t address[32];
  // The record's address in the spelling an id made from the pointer would have: lower-case
  // hexadecimal without a prefix.
  swprintf(address, 32, L"%llx",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&page->Resources()[0])));
  EXPECT_NE(id, address);
  std::vector<BYTE> data;
  CStringW mime;
  // The registry is asked directly, so no request to a web server is needed.
  ASSERT_TRUE(DSMResourceRegistry::CopyResourceByText(id.c_str(), &data, &mime));
  EXPECT_EQ(std::string(data.begin(), data.end()), "embedded notes");
  EXPECT_EQ(mime, L"text/plain");
  // Still the one box from the first half: the second double click gave no warning.
  EXPECT_EQ(MessageBoxes().size(), 1u);
  // Once the sheet is gone the address names nothing.
  sheet->DestroyWindow();
  // The id is a copy of its own and outlives the page, so it can be tried again. The sheet object
  // stays for TearDown, which finds no window left to destroy.
  page.reset();
  EXPECT_FALSE(DSMResourceRegistry::CopyResourceByText(id.c_str(), &data, &mime));
}

// No window is needed, as the top line is asked of a page that was only constructed. A slash at
// the end is dropped, so "folder/" gives "folder", and an address is decoded, so "My%20Film.mp4"
// gives "My Film.mp4".
TEST_F(PPageFileInfoResTest, TheTopLineIsTheMediasName) {
  struct Case {
    const wchar_t* path;
    const wchar_t* sourceName;
    const wchar_t* topLine;
  } cases[] = {
      {L"C:\\Videos\\film.mkv", nullptr, L"film.mkv"},
      {L"C:\\Videos\\folder/", nullptr, L"folder"},
      // The file source's own name wins over the path given.
      {L"C:\\Videos\\film.mkv", L"D:\\Other\\real name.mka", L"real name.mka"},
      {L"https://example.com/media/My%20Film.mp4", nullptr, L"My Film.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Declared before the page so that it is destroyed after it. It is handed over only in the
    // case that has a source name.
    NamedSource source(c.sourceName ? c.sourceName : L"");
    CPPageFileInfoRes built(c.path, graph, c.sourceName ? &source : nullptr);
    EXPECT_EQ(built.TopLine(), c.topLine);
    EXPECT_FALSE(built.HasResources());
  }
}

TEST_F(PPageFileInfoResTest, Looks) {
  BagFilter* bag = AddBag();
  bag->Add(L"cover.jpg", L"image/jpeg", "x");
  bag->Add(L"Arial Unicode.ttf", L"application/x-truetype-font", "y");
  bag->Add(L"chapters.xml", L"text/xml", "z");
  // Kept outside the two steps because the first builds the sheet and the second takes it down.
  std::unique_ptr<CPropertySheet> looks;
  SaveLooks(
      "fileinfo-resources",
      [&] {
        page = std::make_unique<CPPageFileInfoRes>(L"C:\\Videos\\Holiday 2026\\beach.mkv", graph, nullptr);
        looks = std::make_unique<CPropertySheet>(L"Properties");
        looks->AddPage(page.get());
        looks->Create();
        CListCtrl& list = *static_cast<CListCtrl*>(page->GetDlgItem(IDC_FILEINFO_RESOURCES));
        // Row 1 is chapters.xml once the names are sorted. With a row selected and the idle
        // message sent, the picture shows the Save button enabled.
        list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        page->SendMessage(WM_KICKIDLE, 0, 0);
        looks->ShowWindow(SW_SHOW);
        return looks->GetSafeHwnd();
      },
      [&] {
        looks->DestroyWindow();
        looks.reset();
        page.reset();
      });
}

}  // namespace
