/*
 * Checks synchronous reading of files on disk, both a single file and several clips joined into
 * one stream. Each test writes small files with a computable byte pattern, opens them through
 * CAsyncFileReader and compares what SyncRead returns with the pattern. The constructor's HRESULT
 * reference tells whether opening succeeded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "filters/internal/asyncreader/AsyncFileReader.h"
#include "platform/com/atlbase.h"

namespace {

namespace fs = std::filesystem;

// The part number shifts the pattern, so a byte taken from the wrong file shows up: index 0 gives
// 50 in part 1 and 100 in part 2. Values wrap at 256.
BYTE ByteOf(int part, size_t i) { return static_cast<BYTE>(part * 50 + i * 3); }

fs::path WritePart(const char* name, int part, size_t size) {
  fs::path path = fs::temp_directory_path() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(ByteOf(part, i)));
  return path;
}

CStringW Wide(const fs::path& p) { return CStringW(p.wstring().c_str()); }

// Holds one reference for the scope of a test; the release in the destructor lets the reader
// delete itself.
struct Reader {
  explicit Reader(CAsyncFileReader* r) : raw(r) { r->NonDelegatingAddRef(); }
  ~Reader() { raw->NonDelegatingRelease(); }
  CAsyncFileReader* raw;
};

TEST(AsyncFileReader, TwoClipsReadAsOneStreamAcrossTheirBoundary) {
  std::vector<CMultiFilesClip> clips = {{Wide(WritePart("clip1.bin", 1, 1000)), 0, 40000000},
                                        {Wide(WritePart("clip2.bin", 2, 600)), 10000000, 30000000}};
  HRESULT hr = E_FAIL;
  Reader reader(new CAsyncFileReader(clips, hr));
  ASSERT_EQ(S_OK, hr);
  REFERENCE_TIME offset = -1;
  // Registers the address of offset, which later reads write to, so the variable must stay alive
  // while reads run.
  reader.raw->SetPTSOffset(&offset);

  LONGLONG total = 0, available = 0;
  EXPECT_EQ(S_OK, reader.raw->Length(&total, &available));
  EXPECT_EQ(1600, total);
  EXPECT_EQ(1600, available);

  // 2n bytes starting n before the end of the first part: n from each.
  std::vector<BYTE> buffer(200);
  // Bytes 900 to 1099 straddle the joint at 1000.
  ASSERT_EQ(S_OK, reader.raw->SyncRead(900, 200, buffer.data()));
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(ByteOf(1, 900 + i), buffer[i]) << i;
  for (size_t i = 0; i < 100; ++i) ASSERT_EQ(ByteOf(2, i), buffer[100 + i]) << i;
  EXPECT_EQ(40000000, offset);  // the first clip's out - in
  EXPECT_STREQ(clips[1].fileName, reader.raw->GetFileName());

  // Seeking back into the first part reports its offset again.
  ASSERT_EQ(S_OK, reader.raw->SyncRead(10, 5, buffer.data()));
  EXPECT_EQ(ByteOf(1, 10), buffer[0]);
  EXPECT_EQ(0, offset);

  // 1550 + 100 passes the end at 1600, and the read fails as a whole; a zero-length read exactly
  // at the end succeeds.
  EXPECT_EQ(E_FAIL, reader.raw->SyncRead(1550, 100, buffer.data()));
  EXPECT_EQ(S_OK, reader.raw->SyncRead(1600, 0, buffer.data()));
  EXPECT_FALSE(reader.raw->HasErrors());
}

TEST(AsyncFileReader, OneFileAndMissingFiles) {
  HRESULT hr = E_FAIL;
  fs::path path = WritePart("single.bin", 3, 300);
  Reader reader(new CAsyncFileReader(Wide(path), hr));
  ASSERT_EQ(S_OK, hr);
  std::vector<BYTE> buffer(300);
  EXPECT_EQ(S_OK, reader.raw->SyncRead(0, 300, buffer.data()));
  EXPECT_EQ(ByteOf(3, 299), buffer[299]);
  // One byte too many: 200 + 101 = 301 in a file of 300.
  EXPECT_EQ(E_FAIL, reader.raw->SyncRead(200, 101, buffer.data()));
  EXPECT_NE(INVALID_HANDLE_VALUE, reader.raw->GetFileHandle());
  CComPtr<IAsyncReader> async;
  EXPECT_EQ(S_OK, reader.raw->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&async)));
  EXPECT_EQ(E_NOTIMPL, async->Request(nullptr, 0));

  // hr still holds S_OK from the first reader, so E_FAIL here must come from this constructor.
  Reader missing(new CAsyncFileReader(L"/nonexistent/folder/none.bin", hr));
  EXPECT_EQ(E_FAIL, hr);
  // One missing clip is enough to fail the whole list, even though the first exists.
  std::vector<CMultiFilesClip> clips = {{Wide(path), 0, 1}, {L"/nonexistent/none2.bin", 0, 1}};
  Reader missingClip(new CAsyncFileReader(clips, hr));
  EXPECT_EQ(E_FAIL, hr);
}

}  // namespace
