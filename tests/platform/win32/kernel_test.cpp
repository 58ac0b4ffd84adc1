// Global memory, the current directory, the process id and the per-thread error code.
#include <windows.h>

#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// Checks the Win32 memory, directory, process id and error calls, using the C++ filesystem library
// and POSIX as an independent reference. The memory tests follow a block from GlobalAlloc through
// locking to GlobalFree, including handles that must be refused. The directory tests share a
// fixture, because the current directory belongs to the whole process and has to be put back.
// Where an error code is checked, a different value is usually planted first, so that a stale code
// can't pass for a fresh one.
TEST(KernelGlobalMemory, FixedBlockIsItsOwnAddress) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_EQ(GlobalSize(block), 100u);
  std::memset(block, 0xAB, 100);  // writable through the handle itself
  // A fixed block has no lock to release, so FALSE is expected here although the block was locked
  // above.
  EXPECT_EQ(GlobalUnlock(block), FALSE);
  // GlobalFree returns null on success and the handle itself on failure.
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(KernelGlobalMemory, ZeroInitialisedBlockStartsZeroed) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 4096);
  ASSERT_NE(block, nullptr);
  auto* bytes = static_cast<const unsigned char*>(block);
  EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](unsigned char b) { return b == 0; }));
  GlobalFree(block);
}

TEST(KernelGlobalMemory, MoveableBlockCountsItsLocks) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(block, nullptr);
  auto* first = static_cast<char*>(GlobalLock(block));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(static_cast<void*>(first), block) << "a moveable block's handle is not its address";
  // Seven letters and the terminator fill the 8 bytes exactly.
  std::memcpy(first, "lentora", 8);
  auto* second = static_cast<char*>(GlobalLock(block));
  EXPECT_EQ(second, first);
  // Two locks are held: the first unlock leaves one and returns TRUE, the second leaves none and
  // returns FALSE.
  EXPECT_EQ(GlobalUnlock(block), TRUE) << "still locked once";
  // FALSE alone could also mean failure, so a nonzero code is planted to show that the unlock
  // itself resets it to ERROR_SUCCESS.
  SetLastError(ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GlobalUnlock(block), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "unlocked, not failed";
  EXPECT_STREQ(static_cast<char*>(GlobalLock(block)), "lentora");
  GlobalUnlock(block);
  EXPECT_EQ(GlobalSize(block), 8u);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST(KernelGlobalMemory, UnknownHandlesAreRefused) {
  int notABlock = 0;
  // A valid address that GlobalAlloc never returned, so the calls must recognise it as foreign
  // without relying on a crash.
  HGLOBAL bogus = &notABlock;
  SetLastError(0);
  EXPECT_EQ(GlobalFree(bogus), bogus);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalLock(bogus), nullptr);
  EXPECT_EQ(GlobalSize(bogus), 0u);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);

  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 16);
  ASSERT_EQ(GlobalFree(block), nullptr);
  // Nothing is allocated between the two frees, so the address can't have become a new block in
  // the meantime.
  EXPECT_EQ(GlobalFree(block), block) << "a second free is refused, not done twice";
}

// Frame-sized blocks are recycled; a recycled block must still honour GMEM_ZEROINIT.
TEST(KernelGlobalMemory, RecycledBigBlockIsReusedAndZeroedOnRequest) {
  constexpr SIZE_T kFrame = 6'220'800;
  HGLOBAL first = GlobalAlloc(GMEM_FIXED, kFrame);
  ASSERT_NE(first, nullptr);
  // Fills the block with nonzero bytes; otherwise the zero check on the recycled block could pass
  // without any clearing.
  std::memset(first, 0x5A, kFrame);
  GlobalFree(first);
  HGLOBAL second = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kFrame);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, first) << "the freed frame block serves the next frame";
  auto* bytes = static_cast<const unsigned char*>(second);
  EXPECT_TRUE(std::all_of(bytes, bytes + kFrame, [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(GlobalSize(second), kFrame);
  // The second block is still held, so this request must get different memory.
  HGLOBAL other = GlobalAlloc(GMEM_FIXED, kFrame);
  EXPECT_NE(other, second) << "the spare is handed out once";
  GlobalFree(other);
  GlobalFree(second);
}

TEST(KernelGlobalMemory, ThreadsAllocateAndFreeSafely) {
  auto churn = [] {
    for (int i = 0; i < 2000; ++i) {
      // Alternates the two kinds over sizes 32 to 95; i = 65, for example, asks for a moveable
      // block of 33 bytes.
      HGLOBAL block = GlobalAlloc(i % 2 ? GMEM_MOVEABLE : GMEM_FIXED, 32 + i % 64);
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(GlobalSize(block), static_cast<SIZE_T>(32 + i % 64));
      ASSERT_EQ(GlobalFree(block), nullptr);
    }
  };
  std::thread a(churn), b(churn);
  a.join();
  b.join();
}

// Test-side conversion, independent of the code under test.
std::wstring Wide(const std::string& utf8) { return QString::fromStdString(utf8).toStdWString(); }

// Gives each test a scratch folder and restores the process's current directory afterwards, so
// that later tests are unaffected.
class KernelCurrentDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = std::filesystem::current_path();
    // The process id keeps test processes that run at the same time out of each other's folder.
    root_ = std::filesystem::path(::testing::TempDir()) / ("kernel_cwd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    // Leaves the scratch folder before deleting it, so that the process doesn't end up in a
    // removed directory.
    std::filesystem::current_path(original_);
    std::filesystem::remove_all(root_);
  }

  std::filesystem::path original_;
  std::filesystem::path root_;
};

TEST_F(KernelCurrentDirectory, RoundTripsANameOutsideAscii) {
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
  // and the b of the name is one.
  const std::string utf8Name =
      "\xC3\x9C"
      "berweisung \xE4\xB8\xAD";  // Überweisung 中
  std::filesystem::path folder = root_ / utf8Name;
  std::filesystem::create_directories(folder);

  ASSERT_EQ(SetCurrentDirectoryW(Wide(folder.string()).c_str()), TRUE);
  // The system reports the directory with symbolic links resolved, so the expected path is made
  // canonical too.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(folder));

  wchar_t buffer[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  std::wstring expected = Wide(std::filesystem::canonical(folder).string());
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(std::wstring(buffer), expected);
  EXPECT_TRUE(std::wstring(buffer).ends_with(L"\u00DCberweisung \u4E2D"));
}

TEST_F(KernelCurrentDirectory, TooSmallABufferGetsTheSizeNeededAndIsLeftAlone) {
  ASSERT_EQ(SetCurrentDirectoryW(Wide(root_.string()).c_str()), TRUE);
  std::wstring path = Wide(std::filesystem::current_path().string());
  // The x marks show whether a refused call wrote into the buffer.
  wchar_t small[4] = {L'x', L'x', L'x', L'x'};
  // On refusal the result counts the terminator, on success it doesn't: a path of 20 characters
  // gives 21 here and 20 with the exact buffer below.
  EXPECT_EQ(GetCurrentDirectoryW(4, small), path.size() + 1);
  EXPECT_EQ(small[0], L'x');
  EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), path.size() + 1);
  std::vector<wchar_t> exact(path.size() + 1);
  EXPECT_EQ(GetCurrentDirectoryW(static_cast<DWORD>(exact.size()), exact.data()), path.size());
  EXPECT_EQ(std::wstring(exact.data()), path);
}

TEST_F(KernelCurrentDirectory, FailuresLeaveTheDirectoryAndSayWhy) {
  ASSERT_EQ(SetCurrentDirectoryW(Wide(root_.string()).c_str()), TRUE);
  // The temporary stream closes at the end of this statement, so the file exists before the cases
  // run.
  std::ofstream(root_ / "plain.txt") << "x";
  struct Case {
    std::wstring path;
    DWORD error;
  } cases[] = {
      {Wide((root_ / "missing").string()), ERROR_FILE_NOT_FOUND},
      {Wide((root_ / "plain.txt").string()), ERROR_DIRECTORY},
      {L"", ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdWString(c.path).toStdString());
    SetLastError(0);
    EXPECT_EQ(SetCurrentDirectoryW(c.path.c_str()), FALSE);
    EXPECT_EQ(GetLastError(), c.error);
    // Checked after each case, so a failed call that still moved the process shows up under its
    // own path.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(root_));
  }
  EXPECT_EQ(SetCurrentDirectoryW(nullptr), FALSE);
}

TEST(KernelProcess, LastErrorBelongsToEachThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // A value the new thread should not find, so the check below also proves that the thread stored
  // its reading.
  DWORD seenByOther = 1234;
  std::thread other([&] {
    seenByOther = GetLastError();
    // Must not reach the first thread, whose ERROR_ACCESS_DENIED is checked after the join.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  });
  other.join();
  EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
}

}  // namespace
