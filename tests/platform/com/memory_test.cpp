// The task allocator and streams over global memory.
#include <com_object.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Checks that the CoTaskMem functions and IMalloc work on one heap, and that a stream made over a
// global block reads and writes that block in place. The allocator tests fill a block with known
// bytes and follow them through growing and shrinking. The stream tests share a fixture with a
// 64-byte block and a stream that does not own it, and compare what passes through the stream with
// the block itself. The last test hands its block over to the stream instead.
TEST(TaskAllocatorTest, BlocksKeepTheirContentThroughReallocAndReportTheirSize) {
  IMalloc* malloc = nullptr;
  ASSERT_EQ(CoGetMalloc(1, &malloc), S_OK);
  auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(100));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
  std::iota(block, block + 100, 0);
  EXPECT_EQ(malloc->GetSize(block), 100u);

  block = static_cast<unsigned char*>(CoTaskMemRealloc(block, 1 << 20));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(malloc->GetSize(block), 1u << 20);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], i);

  // A block from CoTaskMemAlloc is resized through IMalloc, so both must share a heap. Of the
  // bytes 0 to 99, those at 0 to 9 survive, and byte 9 is the last.
  block = static_cast<unsigned char*>(malloc->Realloc(block, 10));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(malloc->GetSize(block), 10u);
  EXPECT_EQ(block[9], 9);
  malloc->Free(block);
  malloc->Release();
}

TEST(TaskAllocatorTest, EdgeCasesOfTheAllocatorFunctions) {
  void* fromNull = CoTaskMemRealloc(nullptr, 16);
  EXPECT_NE(fromNull, nullptr) << "realloc of nothing allocates";
  // The block is gone after this call, so fromNull must not be freed again.
  EXPECT_EQ(CoTaskMemRealloc(fromNull, 0), nullptr) << "realloc to 0 frees";
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr) << "a zero-byte block is still a block";
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
  EXPECT_EQ(CoTaskMemAlloc(static_cast<SIZE_T>(-1)), nullptr);

  // The bogus address shows that a refused call overwrites the out pointer with null; it is never
  // dereferenced.
  IMalloc* malloc = reinterpret_cast<IMalloc*>(1);
  EXPECT_EQ(CoGetMalloc(0, &malloc), E_INVALIDARG);
  EXPECT_EQ(malloc, nullptr);
  EXPECT_EQ(CoGetMalloc(1, nullptr), E_INVALIDARG);
}

class StreamTest : public ::testing::Test {
 protected:
  static constexpr SIZE_T kSize = 64;

  void SetUp() override {
    block_ = GlobalAlloc(GMEM_MOVEABLE, kSize);
    ASSERT_NE(block_, nullptr);
    auto* bytes = static_cast<BYTE*>(GlobalLock(block_));
    // Byte i holds i + 1, so a value read back tells its offset: 1 at the start, 64 at the end.
    std::iota(bytes, bytes + kSize, 1);
    GlobalUnlock(block_);
    ASSERT_EQ(CreateStreamOnHGlobal(block_, FALSE, &stream_), S_OK);
  }
  // The stream goes before the block it works on. A test that releases the stream itself must set
  // stream_ to null, or it is released twice.
  void TearDown() override {
    if (stream_) stream_->Release();
    if (block_) GlobalFree(block_);
  }

  // Returns the position Seek reports. It starts at the largest value, so a Seek that succeeds
  // without writing it fails the comparison.
  ULONGLONG SeekTo(LONGLONG move, DWORD origin, HRESULT expected = S_OK) {
    ULARGE_INTEGER position{~0ull};
    EXPECT_EQ(stream_->Seek(LARGE_INTEGER{move}, origin, &position), expected);
    return position.QuadPart;
  }

  HGLOBAL block_ = nullptr;
  IStream* stream_ = nullptr;
};

TEST_F(StreamTest, ReadsExactlyTheBlockFromItsStart) {
  std::vector<BYTE> all(kSize + 10, 0);
  ULONG read = 0;
  ASSERT_EQ(stream_->Read(all.data(), static_cast<ULONG>(all.size()), &read), S_OK);
  EXPECT_EQ(read, kSize);
  for (SIZE_T i = 0; i < kSize; ++i) ASSERT_EQ(all[i], i + 1);
  EXPECT_EQ(stream_->Read(all.data(), 1, &read), S_OK);
  EXPECT_EQ(read, 0u) << "the end gives nothing more";

  STATSTG stat{};
  ASSERT_EQ(stream_->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, kSize);
  EXPECT_EQ(stat.pwcsName, nullptr);
}

TEST_F(StreamTest, SeeksFromEachOrigin) {
  EXPECT_EQ(SeekTo(10, STREAM_SEEK_SET), 10u);
  EXPECT_EQ(SeekTo(5, STREAM_SEEK_CUR), 15u);
  EXPECT_EQ(SeekTo(-4, STREAM_SEEK_END), kSize - 4);
  BYTE last[8]{};
  ULONG read = 0;
  // The position is 64 - 4 = 60, so 4 of the 8 bytes asked for are left, and the first holds 61.
  ASSERT_EQ(stream_->Read(last, sizeof last, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(last[0], kSize - 3);

  SeekTo(2, STREAM_SEEK_SET);
  // 2 - 3 would land before the start, which is refused, while a position past the end is accepted
  // below and reads nothing.
  SeekTo(-3, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(SeekTo(0, STREAM_SEEK_CUR), 2u) << "a refused seek leaves the position";
  SeekTo(0, 7, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(SeekTo(100, STREAM_SEEK_SET), 100u);
  EXPECT_EQ(stream_->Read(last, 1, &read), S_OK);
  EXPECT_EQ(read, 0u);
}

TEST_F(StreamTest, WritesGoIntoTheBlockAndStopAtItsEnd) {
  SeekTo(kSize - 3, STREAM_SEEK_SET);
  const BYTE data[5] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  ULONG written = 0;
  // Three bytes fit from offset 61, so the call fails yet stores A1 to A3 and counts them. The
  // byte at offset 60 keeps its 61.
  EXPECT_LT(stream_->Write(data, sizeof data, &written), 0);
  EXPECT_EQ(written, 3u);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block_));
  EXPECT_EQ(bytes[kSize - 4], kSize - 3);
  EXPECT_EQ(bytes[kSize - 3], 0xA1);
  EXPECT_EQ(bytes[kSize - 1], 0xA3);
  GlobalUnlock(block_);
  EXPECT_EQ(GlobalSize(block_), kSize);
}

TEST_F(StreamTest, TheStreamTellsItsBlockAndOtherStreamsAreRefused) {
  HGLOBAL found = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream_, &found), S_OK);
  EXPECT_EQ(found, block_);

  struct ForeignStream : com::Object<IStream> {
    HRESULT Read(void*, ULONG, ULONG*) override { return S_OK; }
    HRESULT Write(const void*, ULONG, ULONG*) override { return S_OK; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return S_OK; }
    HRESULT Stat(STATSTG*, DWORD) override { return S_OK; }
  };
  com::Ref<ForeignStream> foreign(com::MakeObject<ForeignStream>());
  // Starts as a valid handle so that the null afterwards proves the refused call cleared it.
  found = block_;
  EXPECT_EQ(GetHGlobalFromStream(foreign.get(), &found), E_INVALIDARG);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &found), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromStream(stream_, nullptr), E_INVALIDARG);
}

TEST_F(StreamTest, TheBlockOutlivesAStreamThatDoesNotOwnIt) {
  const long before = com::LiveObjectCount();
  stream_->Release();
  stream_ = nullptr;
  EXPECT_EQ(com::LiveObjectCount(), before - 1);
  EXPECT_EQ(GlobalSize(block_), kSize);
  auto* bytes = static_cast<BYTE*>(GlobalLock(block_));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 1);
  GlobalUnlock(block_);
}

TEST(StreamCreationTest, AStreamThatOwnsItsBlockReadsItAndFreesIt) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 3);
  ASSERT_NE(block, nullptr);
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
  // The nines differ from the zeroed block, so the zero in bytes[2] must have come from the
  // stream.
  BYTE bytes[4]{9, 9, 9, 9};
  ULONG read = 0;
  EXPECT_EQ(stream->Read(bytes, 4, &read), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(stream->Release(), 0u);  // frees the block (a leak shows in a LeakSanitizer run)

  IStream* none = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
