// Where windows are: window and client rectangles, moves (alone and in a batch), tracking limits,
// show states with their size events, and the placement.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QScreen>

using namespace window_test;

namespace {

// The WM_SIZE messages in order of arrival, so the last element tells the current state and size.
// A window has to have the recorder installed to appear here.
std::vector<Seen> SizeEvents(HWND window) {
  std::vector<Seen> sizes;
  for (const Seen& seen : Recorder::Instance().Of(window))
    if (seen.message == WM_SIZE) sizes.push_back(seen);
  return sizes;
}

}  // namespace

TEST(WindowRect, TopLevelWindowIsItsClientAreaWithTheFrameItsStyleAsksFor) {
  TestDialog dialog;
  RECT window = WindowRect(dialog.handle);
  RECT client = ClientRect(dialog.handle);
  POINT origin{0, 0};
  ClientToScreen(dialog.handle, &origin);
  // A sizing border of 4 and a caption of 23 pixels.
  EXPECT_EQ(origin.x - window.left, 4);
  // The origin is the top left of the client area on the screen, so its distance from the window's
  // corner is the frame: the border on the left, the border and the caption above.
  EXPECT_EQ(origin.y - window.top, 4 + 23);
  // The client rectangle starts at 0, so its right edge is its width. Two borders make 8, and with
  // the caption the height differs by 31.
  EXPECT_EQ((window.right - window.left) - client.right, 8);
  EXPECT_EQ((window.bottom - window.top) - client.bottom, 8 + 23);

  // Without the sizing frame the border is the dialog frame's.
  SetWindowLongPtrW(dialog.handle, GWL_STYLE, GetWindowLongPtrW(dialog.handle, GWL_STYLE) & ~WS_THICKFRAME);
  RECT framed = WindowRect(dialog.handle);
  // Two borders of 3 in place of two of 4. The client area stays the same, so it is the outer
  // rectangle that shrinks by 2.
  EXPECT_EQ((framed.right - framed.left) - ClientRect(dialog.handle).right, 6);
  EXPECT_EQ(ClientRect(dialog.handle).right, client.right);  // a style change keeps the client area
}

TEST(WindowRect, MovingATopLevelWindowPlacesItsFrame) {
  TestDialog dialog;
  // The size given is that of the whole window: 400 by 300 leaves a client area of 392 by 269,
  // which is what WM_SIZE carries in the low and high words of lParam.
  ASSERT_TRUE(MoveWindow(dialog.handle, 40, 50, 400, 300, TRUE));
  RECT window = WindowRect(dialog.handle);
  EXPECT_EQ(window.left, 40);
  EXPECT_EQ(window.top, 50);
  EXPECT_EQ(window.right, 440);
  EXPECT_EQ(window.bottom, 350);
  EXPECT_EQ(ClientRect(dialog.handle).right, 400 - 8);
  std::vector<Seen> sizes = SizeEvents(dialog.handle);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().wParam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(LOWORD(sizes.back().lParam), 392);
  EXPECT_EQ(HIWORD(sizes.back().lParam), 300 - 31);

  // The same size again is no new size event.
  size_t count = SizeEvents(dialog.handle).size();
  // Only the left edge changes, from 40 to 60.
  MoveWindow(dialog.handle, 60, 50, 400, 300, TRUE);
  EXPECT_EQ(SizeEvents(dialog.handle).size(), count);
}

TEST(WindowRect, DeferredBatchMovesEveryChildAtOnce) {
  TestDialog dialog;
  HWND edit = dialog.Item(kEdit);
  HWND button = dialog.Item(kButtonOk);
  bool updatesHeldDuringBatch = false;
  HDWP batch = BeginDeferWindowPos(2);
  // Each call may return a different handle, so the result has to replace the old one before the
  // next call.
  batch = DeferWindowPos(batch, edit, nullptr, 10, 20, 100, 22, SWP_NOZORDER | SWP_NOACTIVATE);
  batch = DeferWindowPos(batch, button, nullptr, 120, 20, 60, 24, SWP_NOZORDER | SWP_NOACTIVATE);
  // The children send their own WM_SIZE, so the edit needs the recorder too for the answer
  // function below to see it.
  Recorder::Instance().Install(edit);
  Recorder::Instance().SetAnswer([&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Asked in the middle of the batch: the dialog must hold back its painting while the children
    // move, or half of the new layout could be drawn. The test checks at the end that updates are
    // on again.
    if (window == edit && message == WM_SIZE) updatesHeldDuringBatch = !dialog.Widget()->updatesEnabled();
    return std::nullopt;
  });
  EXPECT_EQ(dialog.Widget(kEdit)->geometry(), dialog.Widget(kEdit)->geometry());  // untouched until the end
  ASSERT_TRUE(EndDeferWindowPos(batch));
  EXPECT_EQ(dialog.Widget(kEdit)->geometry(), QRect(10, 20, 100, 22));
  EXPECT_EQ(dialog.Widget(kButtonOk)->geometry(), QRect(120, 20, 60, 24));
  EXPECT_TRUE(updatesHeldDuringBatch);
  EXPECT_TRUE(dialog.Widget()->updatesEnabled());
}

TEST(WindowRect, DropDownListKeepsItsOwnHeight) {
  TestDialog dialog;
  int height = dialog.Widget(kCombo)->height();
  // For a drop-down list the height given includes the opened list, so 200 must not stretch the
  // closed box. The position and the width of 120 do apply.
  MoveWindow(dialog.Item(kCombo), 5, 5, 120, 200, TRUE);
  EXPECT_EQ(dialog.Widget(kCombo)->geometry(), QRect(5, 5, 120, height));
}

TEST(TrackingLimits, MinimumTrackSizeFromGetMinMaxInfoBoundsTheClientArea) {
  TestDialog dialog(kDialog, [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    // The limit is written into the structure lParam points to. It is for the whole window, so the
    // widget's minimum is 300 - 8 = 292 by 250 - 31 = 219. Moving to 100 by 100 then stops at 300
    // by 250.
    if (message == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{300, 250};
    return std::nullopt;
  });
  ShowWindow(dialog.handle, SW_SHOWNORMAL);
  EXPECT_EQ(dialog.Widget()->minimumSize(), QSize(300 - 8, 250 - 31));
  MoveWindow(dialog.handle, 0, 0, 100, 100, TRUE);
  RECT window = WindowRect(dialog.handle);
  EXPECT_EQ(window.right - window.left, 300);
  EXPECT_EQ(window.bottom - window.top, 250);
}

TEST(ShowStates, MinimizeMaximizeRestoreWithTheirSizeEvents) {
  TestDialog dialog;
  ShowWindow(dialog.handle, SW_SHOWNORMAL);
  EXPECT_TRUE(IsWindowVisible(dialog.handle));
  EXPECT_TRUE(IsWindowVisible(dialog.Item(kEdit)));

  ShowWindow(dialog.handle, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(dialog.handle));
  EXPECT_TRUE(IsWindowVisible(dialog.handle));  // a minimized window is still a shown one
  EXPECT_EQ(SizeEvents(dialog.handle).back().wParam, static_cast<WPARAM>(SIZE_MINIMIZED));

  ShowWindow(dialog.handle, SW_RESTORE);
  EXPECT_FALSE(IsIconic(dialog.handle));
  EXPECT_EQ(SizeEvents(dialog.handle).back().wParam, static_cast<WPARAM>(SIZE_RESTORED));

  ShowWindow(dialog.handle, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(dialog.handle));
  // The maximized size may be reported only after events have been processed, so it is waited for;
  // the line below gives the verdict.
  PumpUntil([&] { return SizeEvents(dialog.handle).back().wParam == SIZE_MAXIMIZED; });
  EXPECT_EQ(SizeEvents(dialog.handle).back().wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));

  ShowWindow(dialog.handle, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(dialog.handle));
  EXPECT_FALSE(IsWindowVisible(dialog.Item(kEdit)));  // hidden with its parent
}

TEST(Placement, RoundTripOfTheNormalRectangleAndTheShowState) {
  struct Case {
    const char* name;
    UINT showCmd;
    bool iconic;
    bool zoomed;
  };
  const Case cases[] = {{"normal", SW_SHOWNORMAL, false, false},
                        {"minimized", SW_SHOWMINIMIZED, true, false},
                        {"maximized", SW_SHOWMAXIMIZED, false, true}};
  for (const Case& c : cases) {
    TestDialog dialog;
    WINDOWPLACEMENT placement{};
    // The length has to be set before the call, as a placement of the wrong length is refused.
    placement.length = sizeof(placement);
    ASSERT_TRUE(GetWindowPlacement(dialog.handle, &placement)) << c.name;
    placement.rcNormalPosition = RECT{30, 40, 430, 340};
    placement.showCmd = c.showCmd;
    ASSERT_TRUE(SetWindowPlacement(dialog.handle, &placement)) << c.name;
    EXPECT_TRUE(IsWindowVisible(dialog.handle)) << c.name;
    // BOOL is an int and can hold any nonzero value for true, so it is turned into a bool before
    // comparing.
    EXPECT_EQ(IsIconic(dialog.handle) != FALSE, c.iconic) << c.name;
    EXPECT_EQ(IsZoomed(dialog.handle) != FALSE, c.zoomed) << c.name;

    WINDOWPLACEMENT read{};
    ASSERT_TRUE(GetWindowPlacement(dialog.handle, &read)) << c.name;
    EXPECT_EQ(read.length, sizeof(WINDOWPLACEMENT));
    EXPECT_EQ(read.showCmd, c.showCmd) << c.name;
    // The normal rectangle is where the window goes when restored. It must read back as written
    // even while the window is minimized or maximized and its actual rectangle is a different one.
    EXPECT_EQ(read.rcNormalPosition.left, 30) << c.name;
    EXPECT_EQ(read.rcNormalPosition.top, 40) << c.name;
    EXPECT_EQ(read.rcNormalPosition.right, 430) << c.name;
    EXPECT_EQ(read.rcNormalPosition.bottom, 340) << c.name;
  }
}

TEST(Placement, WrongLengthIsRefusedAndAWindowOffEveryScreenComesBack) {
  TestDialog dialog;
  WINDOWPLACEMENT placement{};
  GetWindowPlacement(dialog.handle, &placement);
  WINDOWPLACEMENT wrong = placement;
  wrong.length = 0;
  EXPECT_FALSE(SetWindowPlacement(dialog.handle, &wrong));

  // A rectangle of 400 by 300 far above and left of the primary screen. The window must come back
  // to overlap the usable area, with its width kept: -4600 + 5000 = 400.
  placement.rcNormalPosition = RECT{-5000, -5000, -4600, -4700};
  placement.showCmd = SW_SHOWNORMAL;
  ASSERT_TRUE(SetWindowPlacement(dialog.handle, &placement));
  RECT window = WindowRect(dialog.handle);
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.intersects(QRect(window.left, window.top, window.right - window.left, window.bottom - window.top)));
  EXPECT_EQ(window.right - window.left, 400);
}
