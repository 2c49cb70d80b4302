/*
 * Checks the behaviour that subpictures, their allocator and the source base class share, using
 * memory-backed pictures so that no display device is needed. The tests get an allocator from
 * MakeAllocator and pictures from Dynamic, or from Placed when size, dirty rectangle and placement
 * matter. Most of the weight lies on GetSourceAndDest, which turns the dirty rectangle into a
 * destination from the window, the video rectangle, the placement mode, a stretch factor and
 * offsets. The rest covers segment times, copying, interface queries, the lifetime of the static
 * picture and the defaults of a source.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "subtitles/subpic/MemSubPic.h"

// Kept in the global namespace, where RECT lives, because the gtest templates find it by
// argument-dependent lookup. Inside the unnamed namespace below they would not see it.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Lets gtest print left, top, right and bottom in a failure message instead of the raw bytes of
// the structure.
inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
  return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// The size is the maximum for the pictures: SetSize shrinks a larger request to fit, so tests that
// want an unscaled layout must pass a maximum at least as large as their pictures.
CComPtr<ISubPicAllocator> MakeAllocator(int type, SIZE size) {
  return CComPtr<ISubPicAllocator>(new CMemSubPicAllocator(type, size));
}

CComPtr<ISubPic> Dynamic(ISubPicAllocator* allocator) {
  CComPtr<ISubPic> pic;
  // An ASSERT macro returns without a value, so it cannot be used in a function that returns a
  // pointer. A failure here is recorded and the caller carries on with whatever pic holds.
  EXPECT_EQ(allocator->AllocDynamic(&pic), S_OK);
  return pic;
}

// A subpicture of size `size` whose layout space is `virtualSize` at the
// origin, with the given dirty rectangle and placement.
CComPtr<ISubPic> Placed(ISubPicAllocator* allocator, SIZE size, RECT dirty, RelativeTo mode) {
  auto pic = Dynamic(allocator);
  pic->SetSize(size, RECT{0, 0, size.cx, size.cy});
  pic->SetDirtyRect(&dirty);
  pic->SetRelativeTo(mode);
  return pic;
}

}  // namespace

TEST(SubPicImpl, SetSizeKeepsTheAspectRatioWithinTheMaximumAndScalesTheVideoRectangle) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{2000, 2000});
  auto pic = Dynamic(allocator);
  // The width decides: 4000 must fit in 2000, so everything is halved. The size becomes 2000x500
  // and the video rectangle (400,100,3600,900) becomes (200,50,1800,450).
  ASSERT_EQ(pic->SetSize(SIZE{4000, 1000}, RECT{400, 100, 3600, 900}), S_OK);
  SubPicDesc spd;
  ASSERT_EQ(pic->GetDesc(spd), S_OK);
  EXPECT_EQ(spd.videoRect, (RECT{200, 50, 1800, 450}));
  // The virtual texture is the resulting size: a layout over all of it maps
  // onto a window of that size unchanged.
  RECT dirty{0, 0, 2000, 500}, src, dst;
  pic->SetDirtyRect(&dirty);
  // Window and video are both 2000x500. Had the layout space stayed at 4000x1000, the destination
  // would come out at half size, (0,0,1000,250).
  ASSERT_EQ(pic->GetSourceAndDest(dirty, dirty, &src, &dst, 1.0, 0, 0), S_OK);
  EXPECT_EQ(dst, dirty);
}

TEST(SubPicImpl, SegmentTimesFallBackToTheOwnTimesOnlyWhenNegative) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{16, 16});
  auto pic = Dynamic(allocator);
  pic->SetStart(100);
  pic->SetStop(200);
  pic->SetSegmentStart(-1);
  pic->SetSegmentStop(-1);
  EXPECT_EQ(pic->GetSegmentStart(), 100);
  EXPECT_EQ(pic->GetSegmentStop(), 200);
  // Zero is a real segment time. This tells a test for negative values apart from one that also
  // treats zero as unset, which would give 100 here.
  pic->SetSegmentStart(0);
  pic->SetSegmentStop(500);
  EXPECT_EQ(pic->GetSegmentStart(), 0);
  EXPECT_EQ(pic->GetSegmentStop(), 500);
}

// Runs a table of placements, each with a fresh picture. Within the table, the centred overhang
// comes from a 1080-high layout over an 817-high video: half of the 263 excess, rounded down to
// 131, moves 900 up to 769. The same shift would put a top of 0 at -131, outside the window, so
// that case is fitted to the window instead. In the letterboxed case the video starts at 180,
// which moves 900 down to 1080.
TEST(SubPicImpl, SourceAndDestinationForEachPlacement) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{1920, 1080});
  const RECT dirty{100, 900, 1820, 1000};
  struct Case {
    const char* what;
    // Sizes stay within the 1920x1080 maximum of the allocator, so SetSize does not shrink them
    // and the layout space equals the listed size.
    SIZE size;
    RECT dirty;
    RelativeTo mode;
    RECT window, video;
    // Divides the width around the centre and leaves the height alone: 1000 / 2 = 500, so 250 is
    // taken off each side.
    double stretch;
    // Added to the destination after placement, in output pixels: 5 and -7 turn (100,900) into
    // (105,893).
    int dx, dy;
    RECT expected;
  } cases[] = {
      {"same sizes everywhere: the layout itself",
       {1920, 1080},
       dirty,
       BEST_FIT,
       {0, 0, 1920, 1080},
       {0, 0, 1920, 1080},
       1.0,
       0,
       0,
       dirty},
      {"same sizes, window mode",
       {1920, 1080},
       dirty,
       WINDOW,
       {0, 0, 1920, 1080},
       {0, 0, 1920, 1080},
       1.0,
       0,
       0,
       dirty},
      {"offsets move the destination",
       {1920, 1080},
       dirty,
       VIDEO,
       {0, 0, 1920, 1080},
       {0, 0, 1920, 1080},
       1.0,
       5,
       -7,
       {105, 893, 1825, 993}},
      {"video mode scales onto the video rectangle",
       {400, 300},
       {0, 0, 400, 300},
       VIDEO,
       {0, 0, 1000, 1000},
       {100, 200, 900, 800},
       1.0,
       0,
       0,
       {100, 200, 900, 800}},
      {"window mode scales onto the window",
       {400, 300},
       {0, 0, 400, 300},
       WINDOW,
       {0, 0, 1000, 1000},
       {100, 200, 900, 800},
       1.0,
       0,
       0,
       {0, 0, 1000, 1000}},
      {"best fit, equal aspects: letterboxed video",
       {1920, 1080},
       dirty,
       BEST_FIT,
       {0, 0, 1920, 1440},
       {0, 180, 1920, 1260},
       1.0,
       0,
       0,
       {100, 1080, 1820, 1180}},
      {"best fit, wider video: the overhang is centred",
       {1920, 1080},
       dirty,
       BEST_FIT,
       {0, 0, 1920, 1080},
       {0, 0, 1920, 817},
       1.0,
       0,
       0,
       {100, 769, 1820, 869}},
      {"best fit, wider video, placed outside: fit the window",
       {1920, 1080},
       {100, 0, 1820, 100},
       BEST_FIT,
       {0, 0, 1920, 1080},
       {0, 0, 1920, 817},
       1.0,
       0,
       0,
       {100, 0, 1820, 100}},
      {"a stretch factor of 2 narrows 1000 pixels by 250 on each side",
       {1000, 500},
       {0, 0, 1000, 500},
       VIDEO,
       {0, 0, 2000, 1000},
       {0, 0, 1000, 500},
       2.0,
       0,
       0,
       {250, 0, 750, 500}},
  };
  for (const auto& c : cases) {
    auto pic = Placed(allocator, c.size, c.dirty, c.mode);
    RECT src, dst;
    // A failed call ends the whole test, because src and dst could not be relied on afterwards. A
    // wrong rectangle is merely recorded and the next case still runs. The text in what names the
    // case.
    ASSERT_EQ(pic->GetSourceAndDest(c.window, c.video, &src, &dst, c.stretch, c.dx, c.dy), S_OK) << c.what;
    // The source is expected to be the dirty rectangle itself in each mode: scaling, stretch and
    // offsets act on the destination alone.
    EXPECT_EQ(src, c.dirty) << c.what;
    EXPECT_EQ(dst, c.expected) << c.what;
  }
}

TEST(SubPicImpl, SourceAndDestinationMovesTheLayoutByTheVirtualTopLeft) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{1920, 1080});
  auto pic = Placed(allocator, SIZE{1920, 1080}, RECT{10, 20, 110, 60}, BEST_FIT);
  // Has to follow Placed, whose SetSize sets up a layout space at the origin. The top left is then
  // added to the destination, 10 + 300 = 310 and 20 + 400 = 420, while the source keeps the
  // picture's own coordinates.
  pic->SetVirtualTextureSize(SIZE{1920, 1080}, POINT{300, 400});
  RECT src, dst;
  const RECT full{0, 0, 1920, 1080};
  ASSERT_EQ(pic->GetSourceAndDest(full, full, &src, &dst, 1.0, 0, 0), S_OK);
  EXPECT_EQ(src, (RECT{10, 20, 110, 60}));
  EXPECT_EQ(dst, (RECT{310, 420, 410, 460}));
}

TEST(SubPicImpl, SourceAndDestinationRefusesEmptyPicturesAndMissingOutputs) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{64, 64});
  // Top and bottom are both 10, so the rectangle is 64 wide but has no height. One missing
  // dimension is enough to count as empty.
  auto pic = Placed(allocator, SIZE{64, 64}, RECT{0, 10, 64, 10}, VIDEO);
  RECT src, dst;
  const RECT full{0, 0, 64, 64};
  EXPECT_EQ(pic->GetSourceAndDest(full, full, &src, &dst, 1.0, 0, 0), E_INVALIDARG);
  // The dirty rectangle is still empty here, so E_POINTER also shows that the output pointers are
  // checked before the picture is.
  EXPECT_EQ(pic->GetSourceAndDest(full, full, nullptr, &dst, 1.0, 0, 0), E_POINTER);
  EXPECT_EQ(pic->GetSourceAndDest(full, full, &src, nullptr, 1.0, 0, 0), E_POINTER);
}

TEST(SubPicImpl, CopyToCarriesTimesAndGeometryButNotThePlacement) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{64, 64});
  auto a = Placed(allocator, SIZE{32, 16}, RECT{1, 2, 3, 4}, BEST_FIT);
  a->SetStart(10);
  a->SetStop(20);
  a->SetSegmentStart(5);
  a->SetSegmentStop(25);
  auto b = Dynamic(allocator);
  // Differs from the BEST_FIT of the source picture, so a copied placement would show up in the
  // check below.
  b->SetRelativeTo(VIDEO);
  ASSERT_EQ(a->CopyTo(b), S_OK);
  EXPECT_EQ(b->GetStart(), 10);
  EXPECT_EQ(b->GetStop(), 20);
  EXPECT_EQ(b->GetSegmentStart(), 5);
  EXPECT_EQ(b->GetSegmentStop(), 25);
  RECT dirty;
  b->GetDirtyRect(&dirty);
  EXPECT_EQ(dirty, (RECT{1, 2, 3, 4}));
  RelativeTo mode;
  b->GetRelativeTo(&mode);
  EXPECT_EQ(mode, VIDEO);
  SubPicDesc spd;
  b->GetDesc(spd);
  // b was never given a size of its own, so this rectangle can only have come from the copy.
  EXPECT_EQ(spd.videoRect, (RECT{0, 0, 32, 16}));
  EXPECT_EQ(a->CopyTo(nullptr), E_POINTER);
}

TEST(SubPicImpl, QueryInterfaceAnswersOnlyItsOwnInterfaceAndIUnknown) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{8, 8});
  auto pic = Dynamic(allocator);
  CComPtr<IUnknown> unknown;
  EXPECT_EQ(pic->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&unknown)), S_OK);
  CComPtr<ISubPicAllocator> wrong;
  EXPECT_EQ(pic->QueryInterface(__uuidof(ISubPicAllocator), reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
  EXPECT_EQ(pic->QueryInterface(__uuidof(ISubPic), nullptr), E_POINTER);
  CComPtr<ISubPic> again;
  // The allocator is no picture either: the refusal is checked in both directions.
  EXPECT_EQ(allocator->QueryInterface(__uuidof(ISubPic), reinterpret_cast<void**>(&again)), E_NOINTERFACE);
}

TEST(SubPicAllocatorImpl, TheStaticPictureLivesUntilTheSizeChanges) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{64, 64});
  CComPtr<ISubPic> first, second, third;
  ASSERT_EQ(allocator->GetStatic(&first), S_OK);
  ASSERT_EQ(allocator->GetStatic(&second), S_OK);
  // Compares the raw pointers: both calls must hand out one and the same object, not equal copies.
  EXPECT_EQ(first.p, second.p);
  allocator->SetCurSize(SIZE{64, 64});  // unchanged: kept
  CComPtr<ISubPic> same;
  allocator->GetStatic(&same);
  EXPECT_EQ(same.p, first.p);
  allocator->SetCurSize(SIZE{32, 32});
  ASSERT_EQ(allocator->GetStatic(&third), S_OK);
  // first still holds a reference to the old picture, so its memory cannot have been reused and
  // differing addresses do prove a new picture.
  EXPECT_NE(third.p, first.p);
  EXPECT_EQ(allocator->GetStatic(nullptr), E_POINTER);
  EXPECT_EQ(allocator->AllocDynamic(nullptr), E_POINTER);
  allocator->FreeStatic();  // the static picture holds the allocator: break the cycle
}

TEST(SubPicAllocatorImpl, NewPicturesTakeTheCurrentVideoRectangleAndInverseAlpha) {
  auto allocator = MakeAllocator(MSP_RGB32, SIZE{4, 2});
  // Both settings are made before the allocation, because a picture receives them when it is
  // created.
  allocator->SetCurVidRect(RECT{0, 0, 4, 2});
  allocator->SetInverseAlpha(true);
  auto pic = Dynamic(allocator);
  SubPicDesc spd;
  ASSERT_EQ(pic->Lock(spd), S_OK);
  // Fills all 4 x 2 = 8 pixels with a value other than the cleared one, treating the two rows as
  // adjacent in memory. Without it, memory that happened to be zero would pass the check.
  std::fill_n(reinterpret_cast<std::uint32_t*>(spd.bits), 8, 0x12345678u);
  // Clearing works on the dirty rectangle, so it has to span the whole picture for all eight
  // pixels to be checked.
  RECT all{0, 0, 4, 2};
  pic->SetDirtyRect(&all);
  ASSERT_EQ(pic->ClearDirtyRect(), S_OK);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(reinterpret_cast<std::uint32_t*>(spd.bits)[i], 0u);
}

TEST(SubPicProviderImpl, LockFailsWithoutALockAndTheDefaultsAnswerWindowAndNotImplemented) {
  // Stubs the methods a concrete source has to supply, so that Lock, Unlock, GetTextureSize and
  // GetRelativeTo run as the base class defines them.
  class Provider : public CSubPicProviderImpl {
   public:
    using CSubPicProviderImpl::CSubPicProviderImpl;
    STDMETHODIMP_(POSITION) GetStartPosition(REFERENCE_TIME, double) override { return nullptr; }
    STDMETHODIMP_(POSITION) GetNext(POSITION) override { return nullptr; }
    STDMETHODIMP_(REFERENCE_TIME) GetStart(POSITION, double) override { return 0; }
    STDMETHODIMP_(REFERENCE_TIME) GetStop(POSITION, double) override { return 0; }
    STDMETHODIMP_(bool) IsAnimated(POSITION) override { return false; }
    STDMETHODIMP Render(SubPicDesc&, REFERENCE_TIME, double, RECT&) override { return S_OK; }
  };
  CComPtr<ISubPicProvider> unlocked(new Provider(nullptr));
  EXPECT_EQ(unlocked->Lock(), E_FAIL);
  EXPECT_EQ(unlocked->Unlock(), E_FAIL);
  // Declared before the provider that receives its address, so it is destroyed after the provider
  // has been released.
  CCritSec lock;
  CComPtr<ISubPicProvider> locked(new Provider(&lock));
  EXPECT_EQ(locked->Lock(), S_OK);
  EXPECT_EQ(locked->Unlock(), S_OK);
  SIZE a, b;
  POINT c;
  EXPECT_EQ(locked->GetTextureSize(nullptr, a, b, c), E_NOTIMPL);
  // Starts at a value other than the expected one, which shows that the call really writes WINDOW.
  RelativeTo mode = VIDEO;
  EXPECT_EQ(locked->GetRelativeTo(nullptr, mode), S_OK);
  EXPECT_EQ(mode, WINDOW);
}
