// Peeking at the thread's message queue while a handler is busy: the user's input waits there as
// messages and reaches no window, while painting and posted work are delivered during the peek.
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <tuple>

using namespace window_test;

namespace {

using Taken = std::tuple<HWND, UINT, WPARAM>;

// Drains the queue in order. The defaults, no window and a 0 to 0 range, mean no filter. PM_REMOVE
// is what ends the loop: without it the same message would be found again and again.
std::vector<Taken> TakeAll(HWND window = nullptr, UINT first = 0, UINT last = 0) {
  std::vector<Taken> taken;
  MSG msg;
  while (PeekMessageW(&msg, window, first, last, PM_REMOVE)) taken.emplace_back(msg.hwnd, msg.message, msg.wParam);
  return taken;
}

// Input as the window system hands it over: queued, delivered on the thread's next pass.
void PostKey(QWidget* target, int key) {
  // postEvent takes ownership of the event and deletes it after delivery, so it must come from new
  // and not from the stack.
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void PostClick(QWidget* target) {
  const QPointF centre = QRectF(target->rect()).center();
  const QPointF global = target->mapToGlobal(centre);
  // The second button argument is the state after the event: left held on the press, none on the
  // release. The tests expect the same in wParam, MK_LBUTTON for the down message and 0 for the
  // up.
  QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                      Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                      Qt::NoButton, Qt::NoModifier));
}

// WM_COMMAND carries the control's id in the low word of wParam and the notification in the high
// word. Both must match, so other notifications from the same button do not count.
int Clicks(HWND dialog, int id) {
  int clicks = 0;
  for (const Seen& command : Recorder::Instance().Commands(dialog))
    clicks += LOWORD(command.wParam) == id && HIWORD(command.wParam) == BN_CLICKED;
  return clicks;
}

// Peeks until the condition holds or three seconds have passed; gives the condition.
bool PeekUntil(const std::function<bool()>& done) {
  // The loop never calls processEvents itself, so whatever makes the condition true was delivered
  // by PeekMessageW. Input messages it meets on the way are removed and dropped.
  QElapsedTimer clock;
  clock.start();
  MSG msg;
  while (!done() && clock.elapsed() < 3000) PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
  return done();
}

}  // namespace

TEST(MessageQueue, InputWaitsForThePeekAsMessagesAndReachesNoWindow) {
  TestDialog dialog;
  dialog.ShowExposed();
  HWND edit = dialog.Item(kEdit), button = dialog.Item(kButtonPlain);
  PostKey(dialog.Widget(kEdit), Qt::Key_Escape);
  PostKey(dialog.Widget(kEdit), Qt::Key_A);
  PostClick(dialog.Widget(kButtonPlain));
  QCoreApplication::postEvent(dialog.Widget(), new QCloseEvent);

  // The order is the order of posting, across different target widgets too. The close request
  // waits in line like the keys and clicks.
  const std::vector<Taken> expected = {
      {edit, WM_KEYDOWN, VK_ESCAPE}, {edit, WM_KEYUP, VK_ESCAPE},          {edit, WM_KEYDOWN, 'A'},
      {edit, WM_KEYUP, 'A'},         {button, WM_LBUTTONDOWN, MK_LBUTTON}, {button, WM_LBUTTONUP, 0},
      {dialog.handle, WM_CLOSE, 0},
  };
  EXPECT_EQ(TakeAll(), expected);
  EXPECT_TRUE(Recorder::Instance().Commands(dialog.handle).empty()) << "neither Esc nor the click acted";
  // The dialog got no WM_CLOSE through its procedure; the message was just taken out of the queue,
  // so the window stays open.
  EXPECT_EQ(Recorder::Instance().Count(dialog.handle, WM_CLOSE), 0);
  EXPECT_TRUE(IsWindowVisible(dialog.handle));
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.Widget(kEdit))->text(), QString());

  // The same click with nobody peeking is the button's.
  PostClick(dialog.Widget(kButtonPlain));
  // Exactly one click also shows that the earlier one, taken by the peek, was not delivered late.
  ASSERT_TRUE(PumpUntil([&] { return Clicks(dialog.handle, kButtonPlain) == 1; }));
}

TEST(MessageQueue, PaintingAndPostedMessagesAreDeliveredDuringThePeek) {
  TestDialog dialog;
  dialog.ShowExposed();
  // Showing the dialog has already painted it, so the test looks for an increase and not for a
  // first paint.
  const int paintsBefore = Recorder::Instance().Count(dialog.handle, WM_PAINT);
  InvalidateRect(dialog.handle, nullptr, TRUE);
  ASSERT_TRUE(PostMessageW(dialog.handle, WM_USER + 1, 0, 0));

  EXPECT_TRUE(PeekUntil([&] {
    return Recorder::Instance().Count(dialog.handle, WM_PAINT) > paintsBefore &&
           Recorder::Instance().Count(dialog.handle, WM_USER + 1) == 1;
  }));
  // PeekUntil discards the messages it takes, so this checks that nothing is left over once
  // painting and the posted message have gone to the window.
  EXPECT_EQ(TakeAll(), std::vector<Taken>{}) << "only input waits in the queue";
}

TEST(MessageQueue, AWindowOrARangeTakesOnlyItsOwnAndWithoutRemovingTheMessageStays) {
  TestDialog dialog;
  dialog.ShowExposed();
  HWND edit = dialog.Item(kEdit), button = dialog.Item(kButtonPlain);
  PostKey(dialog.Widget(kEdit), Qt::Key_Escape);
  PostClick(dialog.Widget(kButtonPlain));

  MSG msg{};
  // The range skips the two key messages queued earlier. With 0 in place of PM_REMOVE the button
  // message is copied out and stays queued.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONUP, 0));
  EXPECT_EQ(Taken(msg.hwnd, msg.message, msg.wParam), Taken(button, WM_LBUTTONDOWN, MK_LBUTTON));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONUP, 0));
  EXPECT_EQ(msg.message, UINT(WM_LBUTTONDOWN)) << "a peek without PM_REMOVE leaves the message queued";

  // Both halves of the click are still there, since the two peeks above removed nothing. The key
  // messages belong to the edit and are passed over.
  EXPECT_EQ(TakeAll(button), (std::vector<Taken>{{button, WM_LBUTTONDOWN, MK_LBUTTON}, {button, WM_LBUTTONUP, 0}}));
  // Equal bounds select a single message. The key-up is taken although its key-down, queued before
  // it, stays behind for the last call.
  EXPECT_EQ(TakeAll(nullptr, WM_KEYUP, WM_KEYUP), (std::vector<Taken>{{edit, WM_KEYUP, VK_ESCAPE}}));
  EXPECT_EQ(TakeAll(), (std::vector<Taken>{{edit, WM_KEYDOWN, VK_ESCAPE}}));
}
