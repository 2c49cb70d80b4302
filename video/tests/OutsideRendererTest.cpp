// The wrappers of the outside renderers (the QMV Video Renderer, madVR,
// DXR) against a renderer of the test's own, registered under each one's
// class: creation with and without it, the renderer aggregated and given
// the subtitle callback, the options and commands it is driven by
// (rotation, flip, shaders, statistics) and the subtitles drawn into its
// frames at the segment's time.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/Edition.h"
#include "common/PathUtils.h"
#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"
#include "platform/d3d9/tests/DeviceFixture.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"
#include "subtitles/subpic/SubPicImpl.h"
#include "video/d3d9/PresenterFactory.h"
#include "video/tests/VideoTestSupport.h"
#include "video/wrappers/MadVRAllocatorPresenter.h"
#include "video/wrappers/QMVVRAllocatorPresenter.h"

using namespace DSObjects;

namespace {

// Created empty by RegisterRenderer, whichever class it registers, and deleted again in TearDown.
constexpr wchar_t kRendererKey[] = L"CLSID\\{71F080AA-8661-4093-B15E-4F6903E77D0A}";

// The outside renderer as far as the wrapper drives it: its subtitle host
// and its named options, which it records.
class TestRenderer final : public CUnknown,
                           public IRendererSubtitleHost,
                           public IRendererConfig,
                           public IMadVRSettings,
                           public IMadVRCommand,
                           public IMadVRExternalPixelShaders {
 public:
  // The newest renderer still alive. It is a plain pointer without a reference, so it is valid
  // only while a wrapper keeps the renderer.
  static TestRenderer* last;
  // Read at each interface query, and static, so a test can choose before any renderer exists.
  // SetUp puts it back to true.
  static bool offerHost;
  explicit TestRenderer(IUnknown* outer) : CUnknown(L"TestRenderer", outer) { last = this; }
  ~TestRenderer() override {
    // An older renderer destroyed after a newer one was made must not wipe the pointer to the
    // newer one.
    if (last == this) last = nullptr;
  }
  // Sends the ordinary IUnknown calls to the owner, which is the outer object when the renderer is
  // aggregated.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // With the host withheld the query falls through to the base class and fails, while the other
    // interfaces still answer.
    if (riid == __uuidof(IRendererSubtitleHost) && offerHost)
      return GetInterface(static_cast<IRendererSubtitleHost*>(this), ppv);
    if (riid == __uuidof(IRendererConfig)) return GetInterface(static_cast<IRendererConfig*>(this), ppv);
    if (riid == __uuidof(IMadVRSettings)) return GetInterface(static_cast<IMadVRSettings*>(this), ppv);
    if (riid == __uuidof(IMadVRCommand)) return GetInterface(static_cast<IMadVRCommand*>(this), ppv);
    if (riid == __uuidof(IMadVRExternalPixelShaders))
      return GetInterface(static_cast<IMadVRExternalPixelShaders*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  // madVR's: settings read from the same table, commands and shader stages
  // recorded.
  STDMETHODIMP Unused1(LPCSTR, void*) override { return E_NOTIMPL; }
  STDMETHODIMP Unused2(LPCSTR, void*) override { return E_NOTIMPL; }
  STDMETHODIMP SendCommand(LPCSTR command) override {
    commands.emplace_back(command);
    return S_OK;
  }
  // Recorded as name and value, for example "rotate 270".
  STDMETHODIMP SendCommandInt(LPCSTR command, int value) override {
    commands.push_back(std::string(command) + " " + std::to_string(value));
    // Also stored as an option, so that a later read of "rotation" sees what the command set.
    if (std::strcmp(command, "rotate") == 0) ints["rotation"] = value;
    return S_OK;
  }
  STDMETHODIMP ClearPixelShaders(int stage) override {
    commands.push_back("clear " + std::to_string(stage));
    return S_OK;
  }
  // A reserved argument that is not null adds " ?" to the record, so the plain strings the tests
  // expect also prove that it was null.
  STDMETHODIMP AddPixelShader(LPCSTR source, LPCSTR profile, int stage, LPVOID reserved) override {
    commands.push_back("add " + std::to_string(stage) + " " + profile + " " + source + (reserved ? " ?" : ""));
    return S_OK;
  }
  // Takes no reference: the callback belongs to the wrapper and may be used only as long as that
  // lives.
  STDMETHODIMP SetCallback(ISubRenderCallback* c) override {
    callback = c;
    return S_OK;
  }
  // An option the test has not put in the table is an error and leaves the output untouched. Tests
  // therefore seed the options a wrapper reads before it writes.
  STDMETHODIMP GetBool(LPCSTR field, bool* value) override {
    auto it = bools.find(field);
    if (it == bools.end()) return E_INVALIDARG;
    *value = it->second;
    return S_OK;
  }
  STDMETHODIMP GetInt(LPCSTR field, int* value) override {
    auto it = ints.find(field);
    if (it == ints.end()) return E_INVALIDARG;
    *value = it->second;
    return S_OK;
  }
  // Answers for the video size only, and a size of zero counts as not known.
  STDMETHODIMP GetInt64(LPCSTR field, LONGLONG* value) override {
    if (std::strcmp(field, "originalVideoSize") != 0 || !originalSize) return E_INVALIDARG;
    *value = originalSize;
    return S_OK;
  }
  STDMETHODIMP Unused4(LPCSTR, void*) override { return E_NOTIMPL; }
  STDMETHODIMP Unused5(LPCSTR, void*) override { return E_NOTIMPL; }
  STDMETHODIMP GetBin(LPCSTR, LPVOID*, int*) override { return E_NOTIMPL; }
  // Goes both to the log, which keeps order and repeats, and to the table, where GetBool then
  // finds the new value.
  STDMETHODIMP SetBool(LPCSTR field, bool value) override {
    writes.push_back(std::string(field) + "=" + (value ? "1" : "0"));
    bools[field] = value;
    return S_OK;
  }
  STDMETHODIMP SetInt(LPCSTR field, int value) override {
    writes.push_back(std::string(field) + "=" + std::to_string(value));
    ints[field] = value;
    return S_OK;
  }
  STDMETHODIMP Unused9(LPCSTR, void*) override { return E_NOTIMPL; }
  STDMETHODIMP Unused10(LPCSTR, void*) override { return E_NOTIMPL; }
  STDMETHODIMP Unused11(LPCSTR, void*) override { return E_NOTIMPL; }
  STDMETHODIMP SetBin(LPCSTR field, LPVOID value, int size) override {
    // The refusal is S_FALSE, which SUCCEEDED would accept, so a caller has to compare with S_OK
    // to notice it. Nothing is recorded.
    if (refusedBin == field) return S_FALSE;
    const BYTE* bytes = static_cast<const BYTE*>(value);
    // Copied, since the caller's buffer need not outlast the call.
    bins.emplace_back(field, std::vector<BYTE>(bytes, bytes + size));
    return S_OK;
  }

  ISubRenderCallback* callback = nullptr;
  std::map<std::string, bool> bools;
  std::map<std::string, int> ints;
  // Width in the low 32 bits, height in the high 32.
  LONGLONG originalSize = 0;
  std::vector<std::string> writes;
  std::vector<std::string> commands;
  std::string refusedBin;
  std::vector<std::pair<std::string, std::vector<BYTE>>> bins;
};
TestRenderer* TestRenderer::last = nullptr;
bool TestRenderer::offerHost = true;

// One subtitle, an opaque white box over (8, 8)-(24, 16), shown from 13.5 s
// to 14.5 s only.
class TimedBox : public CSubPicProviderImpl {
 public:
  TimedBox() : CSubPicProviderImpl(&m_lock) {}
  // In 100 ns units.
  static constexpr REFERENCE_TIME kStart = 135000000, kStop = 145000000;
  // The position is only a token that is not null. It is returned for times before the start too:
  // at 12 s the subtitle is still to come, and GetStart tells the caller that it is not due yet.
  // From 14.5 s on there is none.
  STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME rt, double) override {
    return rt < kStop ? reinterpret_cast<POSITION>(1) : nullptr;
  }
  STDMETHODIMP_(POSITION) GetNext(POSITION) override { return nullptr; }
  STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION, double) override { return kStart; }
  STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION, double) override { return kStop; }
  STDMETHODIMP_(bool) IsAnimated(POSITION) override { return false; }
  // The loops stop at the canvas edge, so a canvas smaller than the box is not written past its
  // end.
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME, double, RECT& bbox) override {
    for (int y = 8; y < 16 && y < spd.h; ++y) {
      // The pitch is in bytes, so the row is found on the byte pointer before the cast to pixels.
      auto* row = reinterpret_cast<DWORD*>(spd.bits + y * spd.pitch);
      // The top byte is zero, yet the box is opaque: this canvas does not hold ordinary alpha
      // there. The tests below expect plain white on the target.
      for (int x = 8; x < 24 && x < spd.w; ++x) row[x] = 0x00FFFFFFu;
    }
    bbox = RECT{8, 8, 24, 16};
    return S_OK;
  }

 private:
  CCritSec m_lock;
};

// The wrappers read process-wide state: registered classes, a registry key and the segment
// globals. Whatever a test changes there has to be undone in TearDown or it reaches the next test.
class QMVVRPresenterTest : public D3D9DeviceFixture {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    D3D9DeviceFixture::SetUp();
    TestRenderer::offerHost = true;
    // Subtitles rendered on demand: what is drawn depends on the time asked
    // for, not on a render thread keeping up.
    m_app.Settings().SPCSize2 = 0;
  }
  void TearDown() override {
    // Released first, while the device of the base fixture still exists.
    m_presenter.Release();
    // All three are unregistered whichever of them the test used.
    for (const GUID& clsid : {kQmvVideoRendererClsid, kMadVRClsid, kDXRClsid})
      qmv::platform::UnregisterBuiltinClass(clsid);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kRendererKey);
    g_subtitleFromFile = false;
    g_dSegmentRate = 1.0;
    g_rtSegmentStart = 0;
    g_frameSetsSubtitleTime = false;
    D3D9DeviceFixture::TearDown();
  }
  // The test's renderer made creatable and registered under the class.
  void RegisterRenderer(const GUID& clsid = kQmvVideoRendererClsid) {
    // A new CUnknown starts without references, and this query adds the first. It has to be the
    // non-delegating one: with an outer object the ordinary QueryInterface would ask the outer
    // object instead of the new renderer.
    qmv::platform::RegisterBuiltinClass(clsid, [](IUnknown* outer, REFIID riid, void** ppv) {
      auto* renderer = new TestRenderer(outer);
      return renderer->NonDelegatingQueryInterface(riid, ppv);
    });
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CLASSES_ROOT, kRendererKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // Only the handle is closed; the key itself stays until TearDown.
    RegCloseKey(key);
  }
  // The cast is unchecked, so the wrapper type has to fit the class id. The pointer returned is
  // borrowed from m_presenter: the next call to Make replaces that reference, and an earlier
  // pointer may then be dead.
  template <class Wrapper = CQMVVRAllocatorPresenter>
  Wrapper* Make(const CLSID& clsid = CLSID_QmvVRAllocatorPresenter) {
    CComPtr<IUnknown> made;
    EXPECT_EQ(S_OK, CreateVideoPresenter(clsid, m_window, false, false, &made));
    m_presenter = made;
    return static_cast<Wrapper*>(m_presenter.p);
  }
  // The target must be 32 x 24 in X8R8G8B8, because GetRenderTargetData copies only between
  // surfaces of equal size and format. The failure value has bits above the low 24, so it can
  // never pass for a pixel.
  uint32_t TargetPixel(IDirect3DSurface9* target, int x, int y) {
    CComPtr<IDirect3DSurface9> readBack;
    if (m_device->CreateOffscreenPlainSurface(32, 24, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr) != D3D_OK)
      return 0xDEADBEEF;
    if (m_device->GetRenderTargetData(target, readBack) != D3D_OK) return 0xDEADBEEF;
    D3DLOCKED_RECT locked{};
    if (readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0xDEADBEEF;
    // Steps down by the pitch in bytes, then across in pixels. The mask drops the unused top byte.
    const uint32_t pixel =
        reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x] & 0xFFFFFF;
    readBack->UnlockRect();
    return pixel;
  }

  video_test::AppWithSettings m_app;
  CComPtr<ISubPicAllocatorPresenter3> m_presenter;
};

// One wrapper goes through both halves: first with no class registered, then with a renderer that
// it must turn down. The first failure must leave it able to try again, since the second try is
// expected to give E_FAIL and not the E_UNEXPECTED of a wrapper that already has its renderer.
TEST_F(QMVVRPresenterTest, WithoutTheRendererItsCreationFailsAndNothingIsKept) {
  EXPECT_FALSE(GetQmvVideoRendererVersion()) << "no renderer file beside the program";
  EXPECT_NE(-1, GetQmvVideoRendererPath().Find(L"QMVVR")) << CStringA(GetQmvVideoRendererPath()).GetString();
  CQMVVRAllocatorPresenter* p = Make();
  ASSERT_TRUE(p);
  CComPtr<IUnknown> renderer;
  EXPECT_EQ(E_FAIL, p->CreateRenderer(&renderer));
  EXPECT_FALSE(renderer);
  // Without a renderer its operations answer as for a missing interface.
  EXPECT_EQ(E_NOTIMPL, p->SetRotation(90));
  EXPECT_EQ(0, p->GetRotation());
  EXPECT_EQ(-1, p->GetRenderType());
  EXPECT_FALSE(p->Paint(true));
  EXPECT_FALSE(p->IsRendering());
  EXPECT_EQ(E_FAIL, p->ClearPixelShaders(0));
  EXPECT_EQ(E_UNEXPECTED, p->RenderEx3(0, 0, 0, RECT{}, RECT{}, RECT{}, 1.0, 0, 0)) << "before any device";

  // A renderer that takes no subtitle callback is refused.
  RegisterRenderer();
  TestRenderer::offerHost = false;
  EXPECT_EQ(E_FAIL, p->CreateRenderer(&renderer));
  // The pointer goes back to null only in the renderer's destructor, so this checks that the
  // refused object was really destroyed.
  EXPECT_EQ(nullptr, TestRenderer::last) << "and let go";
}

// The renderer's file in QMVVR beside the program: the main player takes
// "QmvVideoRenderer.ax" when it is there; QMV-ZUreda names only
// "QmvVideoRenderer64.ax", so a folder holding the other file counts as
// without a renderer.
TEST_F(QMVVRPresenterTest, TheSecondEditionLooksOnlyForTheRenderersSixtyFourBitName) {
  const CString folder = CombinePath(GetParentFolder(GetModuleFilePath()), L"QMVVR\\");
  // Remembers whether the folder is the test's own, so that one which was there before is left in
  // place.
  const bool madeFolder = ::CreateDirectoryW(folder, nullptr) != FALSE;
  const CString other = CombinePath(folder, L"QmvVideoRenderer.ax");
  // CREATE_NEW fails when the file already exists, so the test stops at the assertion and neither
  // overwrites nor deletes a renderer that was there.
  HANDLE file = ::CreateFileW(other, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::CloseHandle(file);
  // The edition is global. The destructor puts it back on every way out of the test, a failed
  // assertion included.
  struct EditionBack {
    ~EditionBack() { SelectEdition(MainEdition()); }
  } back;
  struct Row {
    const Edition& edition;
    const wchar_t* name;
  } const rows[] = {{MainEdition(), L"QmvVideoRenderer.ax"}, {SecondEdition(), L"QmvVideoRenderer64.ax"}};
  for (const Row& row : rows) {
    SelectEdition(row.edition);
    EXPECT_EQ(GetQmvVideoRendererPath(), CombinePath(folder, row.name));
    // The file made above is empty and carries no version resource, so even the edition whose path
    // names it finds no version.
    EXPECT_FALSE(GetQmvVideoRendererVersion());
  }
  ::DeleteFileW(other);
  if (madeFolder) ::RemoveDirectoryW(folder);
}

// Covers what creation leaves behind: the callback, the first options and one identity for wrapper
// and renderer. It then drives the wrapper through options seeded in the renderer's table.
TEST_F(QMVVRPresenterTest, TheRegisteredRendererIsAggregatedGivenTheCallbackAndSetUp) {
  RegisterRenderer();
  CQMVVRAllocatorPresenter* p = Make();
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, p->CreateRenderer(&renderer));
  ASSERT_TRUE(TestRenderer::last);
  TestRenderer& r = *TestRenderer::last;
  // The casts name the ISubRenderCallback base reached by way of ISubRenderCallback4, so that the
  // address compared is that of the same subobject.
  EXPECT_EQ(static_cast<ISubRenderCallback*>(static_cast<ISubRenderCallback4*>(p)), r.callback);
  // The whole log is compared, so creation may write these two options in this order and nothing
  // else.
  EXPECT_EQ((std::vector<std::string>{"lessRedraws=1", "d3dFullscreenControl=1"}), r.writes);
  // The graph holds the wrapper: the renderer's interfaces and the
  // presenter's answer through it.
  CComQIPtr<IRendererConfig> config(renderer);
  // The same address means that the query reached the renderer itself through the wrapper.
  EXPECT_EQ(static_cast<IRendererConfig*>(&r), config.p);
  CComQIPtr<ISubPicAllocatorPresenter3> presenter(renderer);
  EXPECT_EQ(m_presenter.p, presenter.p);
  CComPtr<IUnknown> again;
  // A wrapper takes one renderer only; a second creation is refused.
  EXPECT_EQ(E_UNEXPECTED, p->CreateRenderer(&again));

  r.ints["renderType"] = 9;
  r.ints["playbackState"] = 2;
  // Packs 640 x 360 with the height in the high half. The height is widened first, because
  // shifting a 32-bit int by 32 is undefined.
  r.originalSize = (LONGLONG{360} << 32) | 640;
  EXPECT_EQ(9, p->GetRenderType());
  EXPECT_TRUE(p->IsRendering());
  EXPECT_EQ(640, p->GetVideoSize(false).cx);
  EXPECT_EQ(360, p->GetVideoSize(false).cy);
  EXPECT_TRUE(p->Paint(false));
  EXPECT_TRUE(p->DisplayChange());
  EXPECT_EQ("displayChange=1", r.writes.back());
  // Seeded because reading an absent option fails. The toggle has to turn this false into true.
  r.bools["statsEnable"] = false;
  EXPECT_TRUE(p->ToggleStats());
  EXPECT_TRUE(r.bools["statsEnable"]);
}

TEST_F(QMVVRPresenterTest, RotationAndFlipAreWrittenOnlyWhenTheyChange) {
  RegisterRenderer();
  CQMVVRAllocatorPresenter* p = Make();
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, p->CreateRenderer(&renderer));
  TestRenderer& r = *TestRenderer::last;
  // The wrapper compares with the renderer's present values, so these must exist before the first
  // case.
  r.ints["rotation"] = 0;
  r.bools["flip"] = false;
  r.writes.clear();
  struct Case {
    int degrees;
    HRESULT result;
    const char* written;  // nullptr: nothing written
  };
  // The cases build on each other. -90 becomes 270 and is written; 45 is no quarter turn and is
  // refused; 270 is already set, so nothing is written; 540 less a full turn is 180, a change
  // again.
  const Case cases[] = {
      {-90, S_OK, "rotation=270"}, {45, E_INVALIDARG, nullptr}, {270, S_OK, nullptr}, {540, S_OK, "rotation=180"}};
  for (const Case& c : cases) {
    p->SetPosition(RECT{0, 0, 32, 24}, RECT{0, 0, 32, 24});  // clears the repaint flag
    r.writes.clear();
    EXPECT_EQ(c.result, p->SetRotation(c.degrees)) << c.degrees;
    EXPECT_EQ(c.written ? std::vector<std::string>{c.written} : std::vector<std::string>{}, r.writes) << c.degrees;
    // A repaint is due exactly when something was written.
    EXPECT_EQ(c.written != nullptr, p->RepaintPending()) << c.degrees;
  }
  EXPECT_EQ(180, p->GetRotation());
  r.writes.clear();
  EXPECT_EQ(S_OK, p->SetFlip(true));
  // The second call finds the flip already set, which is why the log below holds a single entry.
  EXPECT_EQ(S_OK, p->SetFlip(true));
  EXPECT_EQ(std::vector<std::string>{"flip=1"}, r.writes);
  EXPECT_TRUE(p->GetFlip());
}

TEST_F(QMVVRPresenterTest, ShadersGoToTheRendererAsBlobsOfItsOwnDirect3D) {
  RegisterRenderer();
  CQMVVRAllocatorPresenter* p = Make();
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, p->CreateRenderer(&renderer));
  TestRenderer& r = *TestRenderer::last;
  r.ints["renderType"] = 9;
  ASSERT_EQ(S_OK, p->AddPixelShader(0, L"Sharp", "ps_2_0", "abc"));
  ASSERT_EQ(1u, r.bins.size());
  EXPECT_EQ("cmd_addPreScaleShader", r.bins[0].first);
  // Each chunk is a four-letter tag, a 32-bit little-endian byte count and the data. "Sharp" takes
  // 10 bytes, five UTF-16 characters without a terminator, and the code "abc" takes 3.
  const std::vector<BYTE> named = {'N', 'A', 'M', 'E', 10,  0,   0,   0, 'S', 0, 'h', 0,   'a', 0,  'r',
                                   0,   'p', 0,   'C', 'O', 'D', 'E', 3, 0,   0, 0,   'a', 'b', 'c'};
  EXPECT_EQ(named, r.bins[0].second);
  // An empty name leaves out the NAME chunk, so the blob starts at CODE with its 2 bytes.
  ASSERT_EQ(S_OK, p->AddPixelShader(1, L"", "ps_3_0", "xy"));
  EXPECT_EQ("cmd_addPostScaleShader", r.bins.back().first);
  EXPECT_EQ((std::vector<BYTE>{'C', 'O', 'D', 'E', 2, 0, 0, 0, 'x', 'y'}), r.bins.back().second);
  // A Direct3D 11 profile on a Direct3D 9 renderer is skipped.
  EXPECT_EQ(S_OK, p->AddPixelShader(0, L"", "ps_4_0", "abc"));
  EXPECT_EQ(2u, r.bins.size());
  // A shader without code is an error, unlike the wrong profile above, which is passed over with
  // S_OK.
  EXPECT_EQ(E_FAIL, p->AddPixelShader(0, L"", "ps_2_0", ""));
  // A renderer that takes no pre-resize shader gets it after the resize.
  r.refusedBin = "cmd_addPreScaleShader";
  // The double answers S_FALSE for the first option without recording it, so the blob kept here
  // comes from the second attempt.
  EXPECT_EQ(S_OK, p->AddPixelShader(0, L"", "ps_2_0", "q"));
  EXPECT_EQ("cmd_addPostScaleShader", r.bins.back().first);
  r.ints["renderType"] = 11;
  EXPECT_EQ(S_OK, p->AddPixelShader(1, L"", "ps_4_0", "d"));
  // "abc", "xy", "q" and "d" arrived; the ps_4_0 shader sent while the renderer still reported
  // type 9 did not.
  EXPECT_EQ(4u, r.bins.size());
  r.writes.clear();
  EXPECT_EQ(S_OK, p->ClearPixelShaders(1));
  EXPECT_EQ(S_OK, p->ClearPixelShaders(0));
  // Stage 1 is after the resize and stage 0 before it, in the order of the two calls.
  EXPECT_EQ((std::vector<std::string>{"cmd_clearPostScaleShaders=1", "cmd_clearPreScaleShaders=1"}), r.writes);
}

// Plays the renderer's part by hand: gives the callback a device, asks it to draw at chosen frame
// times and reads pixels back from the target.
TEST_F(QMVVRPresenterTest, SubtitlesAreDrawnIntoTheRenderersFrameAtTheSegmentsTime) {
  RegisterRenderer();
  CQMVVRAllocatorPresenter* p = Make();
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, p->CreateRenderer(&renderer));
  ISubRenderCallback* callback = TestRenderer::last->callback;
  ASSERT_TRUE(callback);
  ASSERT_EQ(S_OK, callback->SetDevice(m_device));
  CComPtr<ISubPicProvider> provider = new TimedBox();
  p->SetSubPicProvider(provider);
  CComPtr<IDirect3DSurface9> target;
  ASSERT_EQ(D3D_OK,
            m_device->CreateRenderTarget(32, 24, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
  ASSERT_EQ(D3D_OK, m_device->SetRenderTarget(0, target));
  struct Case {
    bool fromFile;
    REFERENCE_TIME frame;
    bool shown;
  };
  // Played at twice the speed from a segment starting at 10 s: the frame
  // at 12 s shows the subtitle of 14 s; a subtitle of the stream itself
  // keeps the frame's time.
  const Case cases[] = {{true, 120000000, true}, {false, 120000000, false}, {false, 140000000, true}};
  // From the file, the frame at 12 s maps to 10 + (12 - 10) x 2 = 14 s, inside the box's 13.5 to
  // 14.5 s. For the stream's own subtitle 12 s stays 12 s, too early, and 14 s stays 14 s.
  g_dSegmentRate = 2.0;
  g_rtSegmentStart = 100000000;
  for (const Case& c : cases) {
    g_subtitleFromFile = c.fromFile;
    // Wipes the box of the case before. The blue of 64 reads back as 0x000040.
    ASSERT_EQ(D3D_OK, m_device->ColorFill(target, nullptr, D3DCOLOR_XRGB(0, 0, 64)));
    const HRESULT hr = callback->Render(c.frame, 0, 0, 32, 24, 32, 24);
    // A frame with no subtitle to draw is expected to give E_FAIL, not S_OK.
    EXPECT_EQ(c.shown ? S_OK : E_FAIL, hr) << c.frame;
    // The subtitle's canvas is the 32 x 32 video window, drawn into the
    // 32 x 24 frame: the box lands at rows 6 to 11.
    EXPECT_EQ(c.shown ? 0xFFFFFFu : 0x000040u, TargetPixel(target, 16, 8)) << c.frame;
    // Lies right of and below the box, so a fill of the whole frame would be caught even when the
    // other pixel is right.
    EXPECT_EQ(0x000040u, TargetPixel(target, 28, 20)) << "beside the subtitle";
  }
  // The renderer letting its device go drops the queue.
  EXPECT_EQ(S_OK, callback->SetDevice(nullptr));
  EXPECT_EQ(E_UNEXPECTED, callback->Render(140000000, 0, 0, 32, 24, 32, 24));
}

// Each Make replaces the wrapper before it, so every creation here starts from a fresh one.
TEST_F(QMVVRPresenterTest, MadVRAndDxrFailToBeCreatedWithoutTheirRenderers) {
  CComPtr<IUnknown> renderer;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            Make<CmadVRAllocatorPresenter>(CLSID_madVRAllocatorPresenter)->CreateRenderer(&renderer))
      << "madVR answers what creating it answered";
  EXPECT_EQ(E_FAIL, Make<CDXRAllocatorPresenter>(CLSID_DXRAllocatorPresenter)->CreateRenderer(&renderer));
  EXPECT_FALSE(renderer);
  // A DXR that takes no subtitle callback is refused; a madVR is not.
  RegisterRenderer(kDXRClsid);
  RegisterRenderer(kMadVRClsid);
  TestRenderer::offerHost = false;
  EXPECT_EQ(E_FAIL, Make<CDXRAllocatorPresenter>(CLSID_DXRAllocatorPresenter)->CreateRenderer(&renderer));
  EXPECT_EQ(S_OK, Make<CmadVRAllocatorPresenter>(CLSID_madVRAllocatorPresenter)->CreateRenderer(&renderer));
  // The newest renderer is madVR's. It was accepted although the wrapper found no host to give its
  // callback to.
  EXPECT_EQ(nullptr, TestRenderer::last->callback);
}

// Unlike the options of the wrapper above, madVR's rotation and shaders travel as commands, so the
// test compares the command log.
TEST_F(QMVVRPresenterTest, MadVRTurnsByCommandsAndTakesShadersByStage) {
  RegisterRenderer(kMadVRClsid);
  auto* p = Make<CmadVRAllocatorPresenter>(CLSID_madVRAllocatorPresenter);
  CComPtr<IUnknown> renderer;
  ASSERT_EQ(S_OK, p->CreateRenderer(&renderer));
  TestRenderer& r = *TestRenderer::last;
  EXPECT_EQ(static_cast<ISubRenderCallback*>(static_cast<ISubRenderCallback4*>(p)), r.callback);
  r.ints["rotation"] = 0;
  struct Case {
    int degrees;
    HRESULT result;
    std::vector<std::string> sent;
  };
  // The second 270 is sent again although nothing changes, but without a "redraw", which only a
  // real change brings. The first is -90 plus a full turn.
  const Case cases[] = {{-90, S_OK, {"rotate 270", "redraw"}}, {45, E_INVALIDARG, {}}, {270, S_OK, {"rotate 270"}}};
  for (const Case& c : cases) {
    r.commands.clear();
    EXPECT_EQ(c.result, p->SetRotation(c.degrees)) << c.degrees;
    EXPECT_EQ(c.sent, r.commands) << c.degrees;
  }
  // Read back from the option that the double stored when the rotate command arrived.
  EXPECT_EQ(270, p->GetRotation());
  r.commands.clear();
  EXPECT_EQ(S_OK, p->SetPixelShader2(nullptr, nullptr, true));
  EXPECT_EQ(S_OK, p->SetPixelShader2("src", "ps_2_0", false));
  EXPECT_EQ(S_OK, p->AddPixelShader(1, L"named", "ps_3_0", "more"));
  EXPECT_EQ(S_OK, p->ClearPixelShaders(0));
  // The flag of SetPixelShader2 picks the stage, true for 1 and false for 0, and a null source
  // only clears. The name given to AddPixelShader does not reach the renderer.
  EXPECT_EQ((std::vector<std::string>{"clear 1", "add 0 ps_2_0 src", "add 1 ps_3_0 more", "clear 0"}), r.commands);
  // The test never seeded "renderType", so this answer does not come from the option table.
  EXPECT_EQ(9, p->GetRenderType());
  // With no "playbackState" to read the wrapper says no; below, 1 still means no and only 2 means
  // rendering.
  EXPECT_FALSE(p->IsRendering());
  r.ints["playbackState"] = 1;
  EXPECT_FALSE(p->IsRendering());
  r.ints["playbackState"] = 2;
  EXPECT_TRUE(p->IsRendering());
  r.commands.clear();
  EXPECT_TRUE(p->Paint(true));
  EXPECT_EQ(std::vector<std::string>{"redraw"}, r.commands);
  // DXR takes no shaders.
  EXPECT_EQ(E_NOTIMPL,
            Make<CDXRAllocatorPresenter>(CLSID_DXRAllocatorPresenter)->SetPixelShader2("src", "ps_2_0", false));
}

// Which subtitle time each renderer's frame draws: madVR leaves the clock
// to the main window when it sets it; DXR always takes the frame's start.
TEST_F(QMVVRPresenterTest, MadVRAndDxrDrawTheSubtitleOfTheirFramesTime) {
  RegisterRenderer(kMadVRClsid);
  RegisterRenderer(kDXRClsid);
  CComPtr<ISubPicProvider> provider = new TimedBox();
  CComPtr<IDirect3DSurface9> target;
  ASSERT_EQ(D3D_OK,
            m_device->CreateRenderTarget(32, 24, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
  ASSERT_EQ(D3D_OK, m_device->SetRenderTarget(0, target));
  struct Case {
    CLSID presenter;
    bool frameSetsTime;
    bool shown;
  };
  // With the flag down madVR follows the frame and draws the box; with it up madVR stays at 1 s
  // and draws none. DXR draws it even with the flag up.
  const Case cases[] = {{CLSID_madVRAllocatorPresenter, false, true},
                        {CLSID_madVRAllocatorPresenter, true, false},
                        {CLSID_DXRAllocatorPresenter, true, true}};
  for (const Case& c : cases) {
    // Cast to the shared base, since the class differs from case to case.
    auto* p = Make<COutsideRendererPresenter>(c.presenter);
    CComPtr<IUnknown> renderer;
    ASSERT_EQ(S_OK, p->CreateRenderer(&renderer));
    ISubRenderCallback* callback = TestRenderer::last->callback;
    ASSERT_TRUE(callback);
    if (c.presenter == CLSID_madVRAllocatorPresenter) {
      EXPECT_EQ(E_UNEXPECTED, callback->Render(0, 0, 0, 32, 24, 32, 24)) << "asked before it gave its device";
    }
    ASSERT_EQ(S_OK, callback->SetDevice(m_device));
    p->SetSubPicProvider(provider);
    // The main window's clock says 1 s.
    g_frameSetsSubtitleTime = false;
    // Called with the flag down in every case, so that each starts from the same clock; the case's
    // own value is set only afterwards.
    p->SetTime(10000000);
    g_frameSetsSubtitleTime = c.frameSetsTime;
    ASSERT_EQ(D3D_OK, m_device->ColorFill(target, nullptr, D3DCOLOR_XRGB(0, 0, 64)));
    // The result is not compared, because the pixel below decides the case.
    callback->Render(140000000, 0, 0, 32, 24, 32, 24);
    EXPECT_EQ(c.shown ? 0xFFFFFFu : 0x000040u, TargetPixel(target, 16, 8)) << c.frameSetsTime;
    // Has to come before the releases below: the callback is part of the wrapper and goes with it.
    ASSERT_EQ(S_OK, callback->SetDevice(nullptr));
    // This pointer holds the wrapper as well, so both references must go before the next case
    // makes its own.
    renderer.Release();
    m_presenter.Release();
  }
}

}  // namespace
