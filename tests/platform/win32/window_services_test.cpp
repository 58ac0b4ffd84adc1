// Timers, the window's own system menu, message boxes, posting, icons, metrics and rectangles.
#include "window_test_support.h"

#include <test_hooks.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

using namespace window_test;

namespace {

// Keeps one entry per tick in order of arrival, so the size is the number of ticks and repeated
// ids are expected.
std::vector<WPARAM> TimerIds(HWND window) {
  std::vector<WPARAM> ids;
  for (const Seen& seen : Recorder::Instance().Of(window))
    if (seen.message == WM_TIMER) ids.push_back(seen.wParam);
  return ids;
}

// The menu may open on a later pass of the event loop, so this waits up to a second. It gives null
// if no QMenu came up; callers assert on that before using it.
QMenu* OpenPopup() {
  PumpUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 1000);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A separator is written as "-", so that its place in the menu can be compared along with the
// texts.
QStringList ItemTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return texts;
}

// The match is exact, with the & mnemonic and any tab and shortcut text included. Without a match
// the result is null.
QAction* ItemNamed(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

}  // namespace

TEST(Timers, TickAsWmTimerUntilKilledAndDieWithTheWindow) {
  TestDialog dialog;
  EXPECT_EQ(SetTimer(dialog.handle, 1, 20, nullptr), 1u);
  // Two ticks, not one, show that the timer repeats by itself.
  ASSERT_TRUE(PumpUntil([&] { return TimerIds(dialog.handle).size() >= 2; }));
  for (WPARAM id : TimerIds(dialog.handle)) EXPECT_EQ(id, 1u);
  EXPECT_TRUE(KillTimer(dialog.handle, 1));
  // The first call removed the timer, so the second finds nothing to kill and says so.
  EXPECT_FALSE(KillTimer(dialog.handle, 1));
  size_t ticks = TimerIds(dialog.handle).size();
  // 100 ms is five periods of the 20 ms timer, long enough for a surviving timer to show up in the
  // count.
  Pump(100);
  EXPECT_EQ(TimerIds(dialog.handle).size(), ticks);

  SetTimer(dialog.handle, 7, 10, nullptr);
  DestroyWindow(dialog.handle);
  Pump(60);  // nothing may reach the dead window
  // The handle now names a destroyed window, and 0 is SetTimer's failure value. The TestDialog
  // destructor checks IsWindow, so destroying the window early is allowed.
  EXPECT_EQ(SetTimer(dialog.handle, 1, 10, nullptr), 0u);
}

TEST(Timers, KillingTheTimerInsideItsOwnTickIsSafe) {
  int ticks = 0;
  TestDialog dialog(kDialog, [&](HWND window, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_TIMER) {
      ++ticks;
      KillTimer(window, wParam);
    }
    // The message still goes on to the original procedure, now with its timer already killed.
    return std::nullopt;
  });
  SetTimer(dialog.handle, 1, 10, nullptr);
  PumpUntil([&] { return ticks > 0; });
  // Six more periods of 10 ms pass here, so a tick after the kill would raise the count above one.
  Pump(60);
  EXPECT_EQ(ticks, 1);
}

TEST(SystemMenu, StandardItemsThenWhatTheProgramAppends) {
  TestDialog dialog;
  dialog.ShowExposed();
  HMENU menu = GetSystemMenu(dialog.handle, FALSE);
  ASSERT_NE(menu, nullptr);
  // Asking again must give the same menu; a fresh one would not have the items appended below.
  EXPECT_EQ(GetSystemMenu(dialog.handle, FALSE), menu);
  EXPECT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
  EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 0x10, L"&About Test..."));

  QKeyEvent altSpace(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier);
  // The key goes to the edit, not the dialog, so the test also covers the path from a focused
  // child up to the window that owns the menu.
  QCoreApplication::sendEvent(dialog.Widget(kEdit), &altSpace);
  QMenu* popup = OpenPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(ItemTexts(popup),
            (QStringList{"&Restore", "&Move", "&Size", "Mi&nimize", "-", "&Close\tAlt+F4", "-", "&About Test..."}));
  EXPECT_FALSE(ItemNamed(popup, "&Restore")->isEnabled());  // the window is neither minimized nor maximized
  EXPECT_TRUE(ItemNamed(popup, "&Size")->isEnabled());
  EXPECT_TRUE(ItemNamed(popup, "Mi&nimize")->isEnabled());

  ItemNamed(popup, "&About Test...")->trigger();
  popup->close();
  // Choosing the item arrives as WM_SYSCOMMAND, possibly only after more events have run, hence
  // the pumping. Its wParam is the id given to AppendMenuW, 0x10.
  ASSERT_TRUE(PumpUntil([&] { return Recorder::Instance().Count(dialog.handle, WM_SYSCOMMAND) == 1; }));
  for (const Seen& seen : Recorder::Instance().Of(dialog.handle)) {
    if (seen.message == WM_SYSCOMMAND) {
      EXPECT_EQ(seen.wParam, 0x10u);
    }
  }

  EXPECT_EQ(GetSystemMenu(dialog.handle, TRUE), nullptr);  // back to the standard items
  QCoreApplication::sendEvent(dialog.Widget(kEdit), &altSpace);
  popup = OpenPopup();
  ASSERT_NE(popup, nullptr);
  // The eight entries listed above less the two appended ones, the separator and the About item.
  EXPECT_EQ(ItemTexts(popup).size(), 6);
  popup->close();
}

TEST(SystemMenu, RightClickOnTheBareSurfaceOpensItAndCloseBecomesWmClose) {
  TestDialog dialog;
  dialog.ShowExposed();
  QPointF bare(290, 5);
  QMouseEvent release(QEvent::MouseButtonRelease, bare, dialog.Widget()->mapToGlobal(bare), Qt::RightButton,
                      Qt::NoButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so WM_CONTEXTMENU can be counted on the next line
  // without pumping.
  QCoreApplication::sendEvent(dialog.Widget(), &release);
  EXPECT_EQ(Recorder::Instance().Count(dialog.handle, WM_CONTEXTMENU), 1);
  QMenu* popup = OpenPopup();
  ASSERT_NE(popup, nullptr);
  ItemNamed(popup, "&Close\tAlt+F4")->trigger();
  popup->close();
  ASSERT_TRUE(PumpUntil([&] { return Recorder::Instance().Count(dialog.handle, WM_CLOSE) == 1; }));
  // The dialog answers its close with Cancel.
  ASSERT_TRUE(PumpUntil([&] { return !Recorder::Instance().Commands(dialog.handle).empty(); }));
  EXPECT_EQ(LOWORD(Recorder::Instance().Commands(dialog.handle)[0].wParam), IDCANCEL);
}

TEST(SystemMenu, MinimizeCommandMinimizes) {
  TestDialog dialog;
  dialog.ShowExposed();
  // SendMessageW runs the command to its end before returning, so the state can be read at once,
  // here and after the restore.
  SendMessageW(dialog.handle, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(dialog.handle));
  SendMessageW(dialog.handle, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(dialog.handle));
}

TEST(MessageBox, TheTestHandlerSeesTheBoxAndAnswersIt) {
  // No TestDialog is made in this test, so the Qt application has to be created explicitly.
  Application();
  std::vector<win32::testing::ShownMessageBox> shown;
  win32::testing::SetMessageBoxHandler([&](const win32::testing::ShownMessageBox& box) {
    shown.push_back(box);
    // The handler's 0 names no button, and the expectations below still want IDOK from these MB_OK
    // boxes.
    return 0;
  });
  EXPECT_EQ(MessageBoxW(nullptr, L"Error while capturing images", L"lentora", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"text", nullptr, MB_OK), IDOK);
  // The handler refers to the local vector, so it must be removed before the test ends or a later
  // box would write to a dead object.
  win32::testing::SetMessageBoxHandler(nullptr);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, L"Error while capturing images");
  EXPECT_EQ(shown[0].caption, L"lentora");
  EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  // A null caption is shown as "Error", which is what the handler receives.
  EXPECT_EQ(shown[1].caption, L"Error");
}

TEST(Posting, PostedMessagesArriveLaterAndNeverAtADeadWindow) {
  HWND gone = nullptr;
  {
    TestDialog dialog;
    gone = dialog.handle;
    EXPECT_TRUE(PostMessageW(dialog.handle, WM_USER + 1, 5, 6));
    // Posting only queues the message. Nothing has been pumped yet, so the window cannot have seen
    // it.
    EXPECT_EQ(Recorder::Instance().Count(dialog.handle, WM_USER + 1), 0);
    ASSERT_TRUE(PumpUntil([&] { return Recorder::Instance().Count(dialog.handle, WM_USER + 1) == 1; }));
    EXPECT_TRUE(PostMessageW(dialog.handle, WM_USER + 2, 0, 0));  // still queued when the window goes
  }
  Pump();
  // The recorder outlives the dialog and keeps its entries by handle, so it can still be asked
  // about the dead window.
  EXPECT_EQ(Recorder::Instance().Count(gone, WM_USER + 2), 0);
  EXPECT_FALSE(PostMessageW(gone, WM_USER + 3, 0, 0));
  EXPECT_EQ(SendMessageW(gone, WM_GETTEXTLENGTH, 0, 0), 0);
}

TEST(Icons, LoadedFromTheProgramResourcesOnceAndDrawnAtIconSize) {
  Application();
  // The resource table points into these bytes without owning them, so they are static, like the
  // table itself, and stay valid after the test.
  static QByteArray png = [] {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }();
  static const win32::res::DataResource data[] = {
      {133, L"ICON", {reinterpret_cast<const std::uint8_t*>(png.constData()), static_cast<size_t>(png.size())}}};
  static const win32::res::ResourceTable table{{}, {}, data};
  // The registered table is shared by the whole program. The old one is kept so that the last line
  // can put it back for other tests.
  const win32::res::ResourceTable* previous = win32::res::ProgramResources();
  win32::res::RegisterResourceTable(&table);

  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(133));
  EXPECT_NE(icon, nullptr);
  // A second load of the same id must give the same handle, while an id the table does not hold
  // gives null.
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(133)), icon);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), nullptr);

  TestDialog dialog(kDialog, [icon](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    DrawIcon(dc, 250, 10, icon);
    EndPaint(window, &ps);
    return 0;
  });
  dialog.ShowExposed();
  dialog.Widget()->repaint();
  QImage shown = dialog.Widget()->screen()->grabWindow(dialog.Widget()->winId()).toImage();
  // The icon is drawn at (250, 10) and is 32 pixels square, so (281, 41) is its last pixel. (283,
  // 43) lies just past the corner and must not be green.
  EXPECT_EQ(shown.pixelColor(250 + 31, 10 + 31), QColor(Qt::green));
  EXPECT_NE(shown.pixelColor(250 + 33, 10 + 33), QColor(Qt::green));

  SendMessageW(dialog.handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  // WM_SETICON returns the icon it replaces. Clearing it with 0 therefore hands back the one set
  // on the line before.
  EXPECT_EQ(SendMessageW(dialog.handle, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  win32::res::RegisterResourceTable(previous);
}

TEST(Metrics, IconsScrollBarsAndTheDialogFace) {
  Application();
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
  EXPECT_GT(GetSystemMetrics(SM_CXVSCROLL), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYHSCROLL), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), QGuiApplication::primaryScreen()->geometry().width());
  QColor face = QApplication::palette().color(QPalette::Button);
  // The system colour has to follow the application's palette, so the expected value is built from
  // the palette and not written as a constant.
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(face.red(), face.green(), face.blue()));
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&controls));
}

TEST(Rectangles, IntersectionEmptinessAndSetting) {
  struct Case {
    RECT a, b, expected;
    BOOL overlaps;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, TRUE},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, FALSE},  // touching edges share nothing
      {{0, 0, 345, 36}, {0, 0, 300, 23}, {0, 0, 300, 23}, TRUE},
      {{0, 0, 5, 5}, {6, 6, 9, 9}, {0, 0, 0, 0}, FALSE},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that the result is written even without an overlap: those cases
    // expect zeros, not the old values.
    RECT result{-1, -1, -1, -1};
    EXPECT_EQ(IntersectRect(&result, &c.a, &c.b), c.overlaps);
    EXPECT_EQ(result.left, c.expected.left);
    EXPECT_EQ(result.top, c.expected.top);
    EXPECT_EQ(result.right, c.expected.right);
    EXPECT_EQ(result.bottom, c.expected.bottom);
  }
  RECT r{};
  EXPECT_TRUE(SetRect(&r, 1, 2, 3, 4));
  EXPECT_EQ(r.bottom, 4);
  EXPECT_FALSE(IsRectEmpty(&r));
  // Left equals right, so the width is 0, and the rectangle is empty in spite of its height of 4.
  r = RECT{5, 5, 5, 9};
  EXPECT_TRUE(IsRectEmpty(&r));
}

TEST(Arithmetic, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  // 345*7/4 is 603.75 and gives 604, while 439*13/8 is 713.375 and gives 713. Halves move away
  // from zero: -1/2 gives -1 and -7/2 gives -4. A zero denominator gives -1, and so does a result
  // that does not fit: 0x40000000*4/2 is 2 to the 31st, one more than an int can hold.
  const Case cases[] = {{345, 7, 4, 604}, {439, 13, 8, 713}, {1, 1, 2, 1},   {-1, 1, 2, -1},        {3, 1, 2, 2},
                        {8, 96, 72, 11},  {5, 1, 0, -1},     {7, -1, 2, -4}, {0x40000000, 4, 2, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << "*" << c.numerator << "/" << c.denominator;
}
