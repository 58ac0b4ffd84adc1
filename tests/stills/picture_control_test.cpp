// The picture control in a real dialog: loading on subclassing, drawing at its own size or
// squeezed into the client area, and the cases that draw nothing.
#include "PictureControl.h"
#include "afx_test_support.h"
#include "test_images.h"

#include <window_core.h>

#include <QWidget>

#include <future>

using namespace test_images;

namespace {

// kAutoId is both a control and a PNG resource, while kNoPngId is a control without an image. That
// difference decides whether subclassing loads something.
enum : int { kDialogId = 600, kBannerId = 134, kAutoId = 135, kJunkId = 136, kNoPngId = 1010 };

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const win32::res::DialogItem kItems[] = {
    {kNoPngId, L"STATIC", L"", 0, 0, 0, 100, 20, kChild, 0},
    {kAutoId, L"STATIC", L"", 0, 0, 30, 100, 20, kChild, 0},
};
const win32::res::DialogTemplate kDialogs[] = {
    {kDialogId, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SHELLFONT, 0, 0, 0, 300, 120, L"Pictures", L"MS Shell Dlg", 8,
     kItems},
};

// A banner whose left edge is red, right edge blue and middle green, so a squeezed drawing still
// shows all three where they belong.
QImage Banner(int width, int height) {
  // Each edge is 10 pixels wide: at width 345, red covers x 0 to 9 and blue 335 to 344. The width
  // must be at least 20, or the two edges overlap and blue wins.
  QImage banner(width, height, QImage::Format_ARGB32);
  banner.fill(qRgb(0, 200, 0));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 10; ++x) {
      banner.setPixel(x, y, qRgb(220, 0, 0));
      banner.setPixel(width - 1 - x, y, qRgb(0, 0, 220));
    }
  return banner;
}

// Makes the inherited image and lock accessible to the tests without changing any behaviour.
class TestPicture : public CPictureControl {
 public:
  using CPictureControl::m_image;
  using CPictureControl::m_lock;
};

class PictureControlTest : public GdiplusTest {
 protected:
  void SetUp() override {
    GdiplusTest::SetUp();
    banner_ = EncodeWithQt(Banner(345, 36), "PNG");
    small_ = EncodeWithQt(Banner(30, 5), "PNG");
    // Begins like a PNG signature but holds no image, so the resource is found and then fails to
    // decode.
    junk_ = ToBytes("\x89PNG but nothing after");
    data_ = {{kBannerId, L"PNG", banner_}, {kAutoId, L"PNG", small_}, {kJunkId, L"PNG", junk_}};
    table_ = {kDialogs, {}, data_};
    win32::res::RegisterResourceTable(&table_);
  }
  void TearDown() override {
    win32::res::RegisterResourceTable(nullptr);
    GdiplusTest::TearDown();
  }

  // Runs the steps inside the dialog's modal loop.
  void WithDialog(std::vector<std::function<void()>> steps) {
    steps.push_back([this] { dialog_.EndDialog(IDOK); });
    afx_test::InsideModalLoop loop(dialog_, std::move(steps));
    dialog_.DoModal();
  }

  static QImage Shot(CWnd& control) { return win32::WidgetOf(control.m_hWnd)->grab().toImage(); }
  // Drops alpha, so that colours compare by their three channels alone.
  static Rgb At(const QImage& shot, int x, int y) {
    const QRgb pixel = shot.pixel(x, y);
    return {qRed(pixel), qGreen(pixel), qBlue(pixel)};
  }

  CDialog dialog_{kDialogId};
  std::vector<std::uint8_t> banner_, small_, junk_;
  std::vector<win32::res::DataResource> data_;
  win32::res::ResourceTable table_{};
};

TEST_F(PictureControlTest, BannerInsideTheClientAreaIsDrawnAtItsOwnSize) {
  TestPicture picture;
  BOOL loaded = FALSE;
  QImage shot;
  WithDialog({[&] {
    picture.SubclassDlgItem(kNoPngId, &dialog_);
    // The client area is larger than the 345 x 36 banner both ways, which leaves a strip on the
    // right and at the bottom to check.
    picture.MoveWindow(0, 0, 372, 40);
    loaded = picture.SetImageResource(kBannerId);
    shot = Shot(picture);
  }});
  EXPECT_TRUE(loaded);
  ASSERT_EQ(shot.size(), QSize(372, 40));
  EXPECT_EQ(At(shot, 0, 0), (Rgb{220, 0, 0}));
  EXPECT_EQ(At(shot, 9, 35), (Rgb{220, 0, 0}));
  EXPECT_EQ(At(shot, 10, 20), (Rgb{0, 200, 0}));
  EXPECT_EQ(At(shot, 335, 0), (Rgb{0, 0, 220}));
  EXPECT_EQ(At(shot, 344, 35), (Rgb{0, 0, 220}));
  EXPECT_NE(At(shot, 345, 20), (Rgb{0, 0, 220})) << "nothing of the banner past its own width";
  EXPECT_NE(At(shot, 100, 36), (Rgb{0, 200, 0})) << "nothing of the banner past its own height";
}

TEST_F(PictureControlTest, BannerLargerThanTheClientAreaIsSqueezedNotCut) {
  TestPicture picture;
  QImage shot;
  WithDialog({[&] {
    picture.SubclassDlgItem(kNoPngId, &dialog_);
    // Smaller than the banner in both directions. If the picture were cut instead of scaled,
    // column 299 would still show the green middle, because blue starts at 335.
    picture.MoveWindow(0, 0, 300, 23);
    picture.SetImageResource(kBannerId);
    shot = Shot(picture);
  }});
  ASSERT_EQ(shot.size(), QSize(300, 23));
  EXPECT_EQ(At(shot, 0, 0), (Rgb{220, 0, 0}));
  EXPECT_EQ(At(shot, 150, 11), (Rgb{0, 200, 0}));
  // Scaling blends neighbouring pixels, so the edge is checked with loose limits, not an exact
  // colour.
  const Rgb rightEdge = At(shot, 299, 22);
  EXPECT_GT(rightEdge.b, 150) << "the banner's right edge is still there";
  EXPECT_LT(rightEdge.g, 60);
}

TEST_F(PictureControlTest, IdWithoutPngStaysEmptyAndIdWithOneLoadsOnSubclassing) {
  TestPicture empty, automatic;
  BOOL drawnEmpty = FALSE;
  LRESULT erased = 0;
  WithDialog({[&] {
    empty.SubclassDlgItem(kNoPngId, &dialog_);
    automatic.SubclassDlgItem(kAutoId, &dialog_);
    CClientDC dc(&empty);
    // Having no image counts as success with nothing to draw. An image that failed to decode makes
    // the same call return FALSE, as the next test shows.
    drawnEmpty = empty.DrawImage(&dc);
    erased = empty.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()));
  }});
  EXPECT_EQ(empty.m_image.m_pImage, nullptr);
  EXPECT_TRUE(drawnEmpty);
  EXPECT_EQ(erased, TRUE) << "the background counts as erased";
  ASSERT_NE(automatic.m_image.m_pImage, nullptr);
  EXPECT_EQ(automatic.m_image.m_pImage->GetWidth(), 30u);
}

TEST_F(PictureControlTest, ImageThatDidNotDecodeOrNoClientAreaDrawsNothing) {
  TestPicture junk, hidden;
  // The flags start as TRUE, so a FALSE afterwards must have come from the calls.
  BOOL loadedJunk = TRUE, drawnJunk = TRUE, drawnHidden = TRUE;
  WithDialog({[&] {
    junk.SubclassDlgItem(kNoPngId, &dialog_);
    loadedJunk = junk.SetImageResource(kJunkId);
    CClientDC junkDc(&junk);
    drawnJunk = junk.DrawImage(&junkDc);

    hidden.SubclassDlgItem(kAutoId, &dialog_);
    // This control has a good image, loaded on subclassing, so its zero size is the sole reason
    // for drawing nothing.
    hidden.MoveWindow(0, 30, 0, 0);
    CClientDC hiddenDc(&hidden);
    drawnHidden = hidden.DrawImage(&hiddenDc);
  }});
  EXPECT_FALSE(loadedJunk);
  ASSERT_NE(junk.m_image.m_pImage, nullptr);
  EXPECT_FALSE(drawnJunk);
  EXPECT_FALSE(drawnHidden);

  // Every way out of the drawing gave the lock back: another thread can take it.
  auto taken = std::async(std::launch::async, [&] {
    // Taken from another thread because a lock that its owner may enter again would let this
    // thread in even if it were still held.
    junk.m_lock.Lock();
    junk.m_lock.Unlock();
    return true;
  });
  EXPECT_EQ(taken.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
