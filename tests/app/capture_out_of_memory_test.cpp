// The Capture Image command when memory runs out part way: whatever throws, the command lets go
// of what it holds (the wait cursor, the frame buffer, the image holder) on its way out, and the
// window can take pictures again afterwards.
#include "camera_test_support.h"

#include <gdiplus_test_hooks.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <new>

namespace {

// The command's frame buffer at its start, and the BMP file image of one 1920 x 1080 frame, 54
// bytes longer, for which a grab grows it.
constexpr std::size_t kInitialFrameBuffer = 1920 * 1080 * 3;
constexpr std::size_t kFullHdFileImage = 14 + 40 + kInitialFrameBuffer;

// Allocations on this thread: the next one of exactly this size fails, and those of the watched
// size are counted while they live. Plain values only: this runs inside operator new.
thread_local std::size_t t_failingSize = 0;
thread_local std::size_t t_watchedSize = 0;
thread_local void* t_watched[8] = {};

void Remember(void* block) {
  for (void*& slot : t_watched)
    if (!slot) {
      slot = block;
      return;
    }
}

void Forget(void* block) {
  for (void*& slot : t_watched)
    if (slot == block) slot = nullptr;
}

int LiveWatchedBlocks() {
  int live = 0;
  for (void* slot : t_watched) live += slot != nullptr;
  return live;
}

void* Allocate(std::size_t size) {
  if (size != 0 && size == t_failingSize) {
    t_failingSize = 0;
    throw std::bad_alloc();
  }
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  if (size != 0 && size == t_watchedSize) Remember(block);
  return block;
}

void Release(void* block) noexcept {
  if (!block) return;
  Forget(block);
  std::free(block);
}

}  // namespace

// Every plain form of the global allocation functions, so that what one allocates another frees.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

namespace {

using namespace camera_test;

class OutOfMemoryWindow : public CameraWindow {
 public:
  using CLentoraDlg::OnCaptureImage;
};

class CaptureOutOfMemory : public CameraWindowTest {
 protected:
  void TearDown() override {
    t_failingSize = 0;
    t_watchedSize = 0;
  }
};

TEST_F(CaptureOutOfMemory, GrowingTheFrameBufferThrowsAndEverythingHeldIsReleased) {
  UseCameras("Test Camera:size=1920x1080,fps=5");
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const std::wstring folder = QString(root.path() + u'/').toStdWString();

  CaughtBoxes caught;
  OutOfMemoryWindow window;
  window.whileOpen = [&](CameraWindow&) {
    std::vector<BYTE> frame;
    ASSERT_TRUE(WaitFor([&] { return window.Engine().GrabFrame(frame) > 0; })) << "the camera shows no picture";
    ::SetWindowTextW(::GetDlgItem(window.m_hWnd, IDC_OUTPUT_DIR), folder.c_str());
    ::SetWindowTextW(::GetDlgItem(window.m_hWnd, IDC_REFERRAL), L"R");
    ::SetWindowTextW(::GetDlgItem(window.m_hWnd, IDC_IMAGE_COUNT), L"2");
    const long imagesBefore = gdiplus::testing::LiveImageCount();

    t_watchedSize = kInitialFrameBuffer;
    t_failingSize = kFullHdFileImage;
    EXPECT_THROW(window.OnCaptureImage(), std::bad_alloc);
    EXPECT_EQ(t_failingSize, 0u) << "the grab did not grow the buffer";
    EXPECT_EQ(LiveWatchedBlocks(), 0) << "the frame buffer was not freed";
    EXPECT_EQ(gdiplus::testing::LiveImageCount(), imagesBefore) << "the holder kept its image";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
    t_watchedSize = 0;

    window.OnCaptureImage();
    EXPECT_TRUE(caught.boxes.empty());
    EXPECT_TRUE(std::filesystem::exists(root.path().toStdString() + "/R - 2.jpg"));
  };
  window.DoModal();
}

}  // namespace
