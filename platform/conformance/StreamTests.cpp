// The two memory streams Windows gives a program: ole32's over a global
// memory block and shlwapi's SHCreateMemStream. Each case runs on both, since
// IStream documents the same answers for reading, writing, seeking, sizing,
// cloning and copying; they differ only in Revert and in the block underneath.
#include "platform/conformance/conformance.h"

#ifdef _WIN32
#include <shlwapi.h>
#else
#include "platform/process/globalmem.h"
#include "platform/shell/shlwapi.h"
#endif

#include <string>

namespace {

const BYTE kDigits[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

IStream* OnGlobalBlock(const BYTE* bytes, UINT size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  std::memcpy(GlobalLock(block), bytes, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return nullptr;
  }
  // GlobalSize may round the block up; the documented way to a stream of
  // exactly these bytes is to set its size.
  ULARGE_INTEGER exact;
  exact.QuadPart = size;
  stream->SetSize(exact);
  return stream;
}

IStream* OnCopy(const BYTE* bytes, UINT size) { return SHCreateMemStream(bytes, size); }

struct Maker {
  const char* name;
  IStream* (*make)(const BYTE*, UINT);
  bool globalBlock;
  // A global block's stream is direct, so Revert has nothing to undo, and it
  // has no regions to unlock; SHCreateMemStream implements neither.
  HRESULT revert;
  HRESULT unlockRegion;
};
const Maker kMakers[] = {
    {"CreateStreamOnHGlobal", OnGlobalBlock, true, S_OK, S_OK},
    {"SHCreateMemStream", OnCopy, false, STG_E_INVALIDFUNCTION, STG_E_INVALIDFUNCTION},
};

LARGE_INTEGER Move(LONGLONG by) {
  LARGE_INTEGER move;
  move.QuadPart = by;
  return move;
}

ULARGE_INTEGER Bytes(ULONGLONG count) {
  ULARGE_INTEGER value;
  value.QuadPart = count;
  return value;
}

ULONGLONG Position(IStream* stream) {
  ULARGE_INTEGER at;
  at.QuadPart = ~0ull;
  CHECK_EQ(stream->Seek(Move(0), STREAM_SEEK_CUR, &at), S_OK);
  return at.QuadPart;
}

ULONGLONG SizeOf(IStream* stream) {
  STATSTG stat;
  std::memset(&stat, 0xCD, sizeof stat);
  CHECK_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  CHECK_EQ(stat.type, STGTY_STREAM);
  return stat.cbSize.QuadPart;
}

// Up to `count` bytes from the current position, as text.
std::string ReadText(IStream* stream, ULONG count) {
  std::string text(count, '\0');
  ULONG got = ~0u;
  CHECK(SUCCEEDED(stream->Read(&text[0], count, &got)));
  text.resize(got <= count ? got : 0);
  return text;
}

std::string Everything(IStream* stream) {
  CHECK_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  return ReadText(stream, 1000);
}

// Runs `test` on a stream of the ten digits from each maker; it releases the
// stream. Failures are followed by the maker they were seen on.
template <class Test>
void OnEachStream(Test test) {
  for (const Maker& m : kMakers) {
    const int before = g_conformanceFailures;
    IStream* stream = m.make(kDigits, sizeof kDigits);
    CHECK(stream != nullptr);
    if (stream) test(m, stream);
    if (g_conformanceFailures != before) std::printf("  (the failures above are on %s)\n", m.name);
  }
}

// Wine's stream on a global block reads whatever lies in the block past the
// stream's end when the position is beyond it; Windows reads nothing there.
bool ReadsPastTheEnd(const Maker& m) { return m.globalBlock && UnderWine(); }

// A seek the stream refuses; the documented code is STG_E_INVALIDFUNCTION,
// which Wine answers as STG_E_SEEKERROR (global block) or
// STG_E_INVALIDPARAMETER (a bad origin, SHCreateMemStream).
void CheckSeekRefused(IStream* stream, LONGLONG by, DWORD origin) {
  const ULONGLONG at = Position(stream);
  const HRESULT hr = stream->Seek(Move(by), origin, nullptr);
  CHECK(FAILED(hr));
  if (!UnderWine()) CHECK_EQ(hr, STG_E_INVALIDFUNCTION);
  CHECK_EQ(Position(stream), at);
}

}  // namespace

CONFORMANCE_TEST(Stream_ReadsWritesAndSeeksPastTheEnd) {
  OnEachStream([](const Maker& m, IStream* stream) {
    CHECK_EQ(Position(stream), 0);
    CHECK(ReadText(stream, 4) == "0123");
    // A read that runs into the end gives what there is.
    CHECK(ReadText(stream, 100) == "456789");
    CHECK(ReadText(stream, 1).empty());

    // Seeking past the end does not change the size; writing there does.
    ULARGE_INTEGER at;
    CHECK_EQ(stream->Seek(Move(5), STREAM_SEEK_END, &at), S_OK);
    CHECK_EQ(at.QuadPart, 15);
    CHECK_EQ(SizeOf(stream), 10);
    if (!ReadsPastTheEnd(m)) {
      CHECK(ReadText(stream, 1).empty());
      CHECK_EQ(Position(stream), 15);
    }
    ULONG written = 0;
    CHECK_EQ(stream->Write("ab", 2, &written), S_OK);
    CHECK_EQ(written, 2);
    CHECK_EQ(SizeOf(stream), 17);
    const std::string all = Everything(stream);
    CHECK_EQ(all.size(), 17);
    CHECK(all.substr(0, 10) == "0123456789");
    CHECK(all.size() == 17 && all.substr(15) == "ab");

    // Writing inside the data overwrites it without changing the size.
    CHECK_EQ(stream->Seek(Move(-3), STREAM_SEEK_END, &at), S_OK);
    CHECK_EQ(at.QuadPart, 14);
    CHECK_EQ(stream->Seek(Move(-12), STREAM_SEEK_CUR, &at), S_OK);
    CHECK_EQ(at.QuadPart, 2);
    CHECK_EQ(stream->Write("XYZ", 3, nullptr), S_OK);
    CHECK_EQ(Position(stream), 5);
    CHECK_EQ(SizeOf(stream), 17);
    CHECK(Everything(stream).substr(0, 10) == "01XYZ56789");

    // A position before the start is refused, as is an unknown origin.
    CHECK_EQ(stream->Seek(Move(4), STREAM_SEEK_SET, nullptr), S_OK);
    CheckSeekRefused(stream, -5, STREAM_SEEK_CUR);
    CheckSeekRefused(stream, -1, STREAM_SEEK_SET);
    CheckSeekRefused(stream, -18, STREAM_SEEK_END);
    CheckSeekRefused(stream, 0, 3);
    stream->Release();
  });
}

CONFORMANCE_TEST(Stream_SetSizeShortensAndLengthens) {
  OnEachStream([](const Maker& m, IStream* stream) {
    CHECK_EQ(stream->Seek(Move(7), STREAM_SEEK_SET, nullptr), S_OK);
    CHECK_EQ(stream->SetSize(Bytes(4)), S_OK);
    CHECK_EQ(SizeOf(stream), 4);
    // The position stays where it was, now past the end.
    CHECK_EQ(Position(stream), 7);
    if (!ReadsPastTheEnd(m)) CHECK(ReadText(stream, 3).empty());
    CHECK_EQ(stream->SetSize(Bytes(8)), S_OK);
    CHECK_EQ(SizeOf(stream), 8);
    const std::string all = Everything(stream);
    CHECK_EQ(all.size(), 8);
    CHECK(all.substr(0, 4) == "0123");
    CHECK_EQ(stream->SetSize(Bytes(0)), S_OK);
    CHECK_EQ(SizeOf(stream), 0);
    CHECK(Everything(stream).empty());
    stream->Release();
  });
}

CONFORMANCE_TEST(Stream_ClonesShareTheBytesButNotThePosition) {
  OnEachStream([](const Maker& m, IStream* stream) {
    CHECK(ReadText(stream, 3) == "012");
    IStream* clone = nullptr;
    const HRESULT hr = stream->Clone(&clone);
    // SHCreateMemStream's streams clone since Windows 8; Wine's do not
    // (E_NOTIMPL), as Windows 7's did not.
    if (!m.globalBlock && UnderWine() && hr == E_NOTIMPL) {
      stream->Release();
      return;
    }
    CHECK_EQ(hr, S_OK);
    CHECK(clone != nullptr);
    if (!clone) {
      stream->Release();
      return;
    }
    CHECK_EQ(Position(clone), 3);
    CHECK(ReadText(clone, 2) == "34");
    CHECK_EQ(Position(stream), 3);
    CHECK(ReadText(stream, 1) == "3");
    // A write through the clone shows in the original, and the clone keeps
    // the bytes once the original is gone.
    CHECK_EQ(clone->Write("AB", 2, nullptr), S_OK);
    CHECK(Everything(stream) == "01234AB789");
    stream->Release();
    CHECK_EQ(SizeOf(clone), 10);
    CHECK(Everything(clone) == "01234AB789");
    clone->Release();
  });
}

CONFORMANCE_TEST(Stream_CopyToWritesFromThePositionOn) {
  OnEachStream([](const Maker&, IStream* source) {
    IStream* target = SHCreateMemStream(nullptr, 0);
    CHECK(target != nullptr);
    if (!target) {
      source->Release();
      return;
    }
    CHECK_EQ(source->Seek(Move(2), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read, written;
    CHECK_EQ(source->CopyTo(target, Bytes(5), &read, &written), S_OK);
    CHECK_EQ(read.QuadPart, 5);
    CHECK_EQ(written.QuadPart, 5);
    CHECK_EQ(Position(source), 7);
    CHECK_EQ(Position(target), 5);
    // Asking for more than is left copies what is left.
    CHECK_EQ(source->CopyTo(target, Bytes(100), &read, &written), S_OK);
    CHECK_EQ(read.QuadPart, 3);
    CHECK_EQ(written.QuadPart, 3);
    CHECK(Everything(target) == "23456789");
    target->Release();
    source->Release();
  });
}

CONFORMANCE_TEST(Stream_BadArgumentsAndWhatIsNotImplemented) {
  OnEachStream([](const Maker& m, IStream* stream) {
    const HRESULT noTarget = stream->CopyTo(nullptr, Bytes(1), nullptr, nullptr);
    // Wine: SHCreateMemStream's answers E_POINTER.
    CHECK(noTarget == STG_E_INVALIDPOINTER || (UnderWine() && !m.globalBlock && noTarget == E_POINTER));
    // Wine's SHCreateMemStream answers E_NOTIMPL for what it does not
    // implement, where the documentation has STG_E_INVALIDFUNCTION; and its
    // Commit too, which the documentation has succeed.
    if (m.globalBlock || !UnderWine()) {
      CHECK_EQ(stream->LockRegion(Bytes(0), Bytes(1), 1 /* LOCK_WRITE */), STG_E_INVALIDFUNCTION);
      CHECK_EQ(stream->UnlockRegion(Bytes(0), Bytes(1), 1), m.unlockRegion);
      CHECK_EQ(stream->Revert(), m.revert);
      CHECK_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    }
    // Wine writes through these null pointers instead of refusing them.
    if (!UnderWine()) {
      CHECK_EQ(stream->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
      CHECK_EQ(stream->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
      CHECK_EQ(stream->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
    }

    // The stream answers as IStream, ISequentialStream and IUnknown only.
    for (REFIID iid : {IID_IUnknown, IID_ISequentialStream, IID_IStream}) {
      IUnknown* found = nullptr;
      CHECK_EQ(stream->QueryInterface(iid, reinterpret_cast<void**>(&found)), S_OK);
      CHECK(found != nullptr);
      if (found) found->Release();
    }
    void* other = &other;
    CHECK_EQ(stream->QueryInterface(IID_IPersistStream, &other), E_NOINTERFACE);
    CHECK(other == nullptr);

    // None of that moved or changed anything.
    CHECK_EQ(Position(stream), 0);
    CHECK(Everything(stream) == "0123456789");
    stream->Release();
  });
}

CONFORMANCE_TEST(Stream_GlobalBlockUnderTheStream) {
  // Without a block the stream makes an empty one of its own; the block
  // holds what was written and, not to be deleted on release, outlives it.
  IStream* stream = nullptr;
  CHECK_EQ(CreateStreamOnHGlobal(nullptr, FALSE, &stream), S_OK);
  CHECK(stream != nullptr);
  if (!stream) return;
  CHECK_EQ(SizeOf(stream), 0);
  CHECK_EQ(stream->Write("snapshot", 8, nullptr), S_OK);
  HGLOBAL block = nullptr;
  CHECK_EQ(GetHGlobalFromStream(stream, &block), S_OK);
  CHECK(block != nullptr);
  stream->Release();
  if (block) {
    CHECK(GlobalSize(block) >= 8);
    const char* bytes = static_cast<const char*>(GlobalLock(block));
    CHECK(bytes != nullptr && std::memcmp(bytes, "snapshot", 8) == 0);
    GlobalUnlock(block);
    CHECK(GlobalFree(block) == nullptr);
  }

  // A stream on a block starts with the block's bytes.
  HGLOBAL given = GlobalAlloc(GMEM_MOVEABLE, 4);
  std::memcpy(GlobalLock(given), "WXYZ", 4);
  GlobalUnlock(given);
  CHECK_EQ(CreateStreamOnHGlobal(given, TRUE, &stream), S_OK);
  if (stream) {
    CHECK(ReadText(stream, 4) == "WXYZ");
    stream->Release();
  }

  CHECK_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  // Only a stream on a global block has one.
  IStream* copy = SHCreateMemStream(kDigits, sizeof kDigits);
  CHECK(copy != nullptr);
  if (copy) {
    block = reinterpret_cast<HGLOBAL>(1);
    CHECK_EQ(GetHGlobalFromStream(copy, &block), E_INVALIDARG);
    copy->Release();
  }
}

CONFORMANCE_TEST(Stream_SHCreateMemStreamCopiesItsBytes) {
  BYTE bytes[4] = {'a', 'b', 'c', 'd'};
  IStream* stream = SHCreateMemStream(bytes, sizeof bytes);
  CHECK(stream != nullptr);
  if (stream) {
    bytes[0] = 'z';
    CHECK(Everything(stream) == "abcd");
    stream->Release();
  }
  // Without bytes the stream starts empty.
  stream = SHCreateMemStream(nullptr, 0);
  CHECK(stream != nullptr);
  if (stream) {
    CHECK_EQ(SizeOf(stream), 0);
    CHECK(Everything(stream).empty());
    stream->Release();
  }
}
