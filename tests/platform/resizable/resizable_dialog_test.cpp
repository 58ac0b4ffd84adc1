// The resizing kit: anchors, sizing frame, minimum size, size grip, erase clipping and the window
// placement kept in the settings store.
#include <ResizableDialog.h>
#include <resource_table.h>
#include <window_core.h>
#include <window_surface.h>

#include <gtest/gtest.h>

#include <caught_message_boxes.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace {

// Drives real dialogs through the resizing kit and checks where controls and windows end up.
// TestDialog is built from the resource table below and anchors its controls while it initialises;
// RunWith then opens it modally and runs the test's steps one by one from timers. Steps mostly
// record rectangles and styles, which are compared after the dialog has closed. The fixture
// registers the resources and deletes the stored placement before each test, so the placement
// tests see only what they wrote themselves.
enum : int { kDialogId = 600, kTopLeft = 1, kCentred = 2, kStretched = 3, kBottomRight = 4, kGroup = 5, kText = 6 };

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Positions and sizes are in dialog units. The group box (4,50 to 170,78) encloses the edit field
// (7,60 to 166,74), so these two siblings overlap, which the clipping test relies on.
const win32::res::DialogItem kItems[] = {
    {kTopLeft, L"BUTTON", L"Top left", 0, 7, 7, 50, 14, kChild | WS_TABSTOP, 0},
    {kCentred, L"BUTTON", L"Centred", 0, 61, 30, 51, 14, kChild | WS_TABSTOP, 0},
    {kStretched, L"EDIT", L"", 0, 7, 60, 159, 14, kChild | WS_BORDER | WS_TABSTOP, 0},
    {kBottomRight, L"BUTTON", L"Corner", 0, 117, 80, 50, 14, kChild | WS_TABSTOP, 0},
    {kGroup, L"BUTTON", L"Group", 0, 4, 50, 166, 28, kChild | BS_GROUPBOX, 0},
    {kText, L"STATIC", L"Label", 0, 7, 82, 40, 8, kChild | SS_LEFT, 0},
};
// A modal frame and no sizing frame: the kit gives it one.
const win32::res::DialogTemplate kDialogs[] = {
    {kDialogId, DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SHELLFONT, 0, 0, 0, 173, 101,
     L"Resizable", L"MS Shell Dlg", 8, kItems}};
// Registration is given the address of this table, so it has to outlive every dialog and is not a
// local.
const win32::res::ResourceTable kResources{kDialogs, {}, {}};

// Ties the two corners of a control to points of the client area. With NOANCHOR as the second,
// both corners follow the first, so the control moves but keeps its size.
struct Anchors {
  int id;
  ANCHOR topLeft;
  ANCHOR bottomRight;
};
const Anchors kLayout[] = {
    {kTopLeft, TOP_LEFT, NOANCHOR},          {kCentred, MIDDLE_CENTER, NOANCHOR},
    {kStretched, BOTTOM_LEFT, BOTTOM_RIGHT}, {kBottomRight, BOTTOM_RIGHT, NOANCHOR},
    {kGroup, BOTTOM_LEFT, BOTTOM_RIGHT},     {kText, BOTTOM_LEFT, NOANCHOR},
};

class TestDialog : public CResizableDialog {
 public:
  TestDialog() : CResizableDialog(kDialogId) {}
  bool saveRestore = false;
  std::function<void(TestDialog&)> beforeBaseInit;
  CRect sizeAfterInit;

  // The order matters: the hook sees the dialog before the base has initialised it, and the size
  // is noted straight after the base, before any anchor or stored placement can play a part.
  BOOL OnInitDialog() override {
    if (beforeBaseInit) beforeBaseInit(*this);
    CResizableDialog::OnInitDialog();
    GetWindowRect(&sizeAfterInit);
    for (const Anchors& control : kLayout) AddAnchor(control.id, control.topLeft, control.bottomRight);
    // Comes after the anchors, so that they are set at the initial size, before a stored placement
    // is asked for.
    if (saveRestore) EnableSaveRestore(L"");
    return TRUE;
  }
  using CResizableDialog::AddAnchor;
  using CResizableDialog::EnableSaveFailureMessage;
};

// Runs steps from inside the dialog's modal loop, then ends it.
void RunWith(TestDialog& dialog, std::vector<std::function<void()>> steps) {
  // Owns the timers: a shot still pending when this function returns is dropped with it, instead
  // of running with dead references.
  QObject context;
  size_t next = 0;
  std::function<void()> step = [&] {
    // A step may have closed the dialog; then neither the remaining steps nor EndDialog may run.
    if (!dialog.m_hWnd) return;
    if (next < steps.size()) {
      steps[next++]();
      // The pause returns to the event loop, so that resizing and its messages are dealt with
      // before the next step. That is why tests change the size in one step and read the result in
      // the next.
      QTimer::singleShot(10, &context, step);
    } else {
      dialog.EndDialog(IDOK);
    }
  };
  // Cannot fire until DoModal runs its event loop, by which time the window exists. The copies
  // made by the timers refer back to the local step, which lives until DoModal returns.
  QTimer::singleShot(0, &context, step);
  dialog.DoModal();
}

// Gives the control's rectangle in client coordinates, so moving the whole dialog does not change
// it.
CRect PlaceOf(const CWnd& dialog, int id) {
  CRect rect;
  ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, id), &rect);
  dialog.ScreenToClient(&rect);
  return rect;
}

CRect ClientOf(const CWnd& dialog) {
  CRect rect;
  dialog.GetClientRect(&rect);
  return rect;
}

// Grows the window by dx, dy keeping its top-left corner.
void Grow(CWnd& dialog, int dx, int dy) {
  CRect window;
  dialog.GetWindowRect(&window);
  dialog.MoveWindow(window.left, window.top, window.Width() + dx, window.Height() + dy);
}

// Multiplies before dividing and drops the fraction, so 50 percent of 301 is 150.
int Along(int extent, int percent) { return extent * percent / 100; }

}  // namespace

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dialogs find their template by number in the registered table, so this must precede the
    // first one.
    win32::res::RegisterResourceTable(&kResources);
    // A null value deletes the entry, so no placement from an earlier test is restored.
    AfxGetApp()->WriteProfileString(L"", L"WindowPlacement", nullptr);
  }
};

TEST_F(Kit, EachSideKeepsItsDistanceFromItsAnchorWithTruncatingArithmetic) {
  TestDialog dialog;
  std::map<int, CRect> before;
  std::map<int, CRect> after;
  CRect clientBefore, clientAfter;
  RunWith(dialog, {[&] {
                     clientBefore = ClientOf(dialog);
                     for (const Anchors& a : kLayout) before[a.id] = PlaceOf(dialog, a.id);
                     Grow(dialog, 101, 57);  // odd sizes, so that the percentages truncate
                   },
                   [&] {
                     clientAfter = ClientOf(dialog);
                     for (const Anchors& a : kLayout) after[a.id] = PlaceOf(dialog, a.id);
                   }});
  int w0 = clientBefore.Width(), h0 = clientBefore.Height();
  int w1 = clientAfter.Width(), h1 = clientAfter.Height();
  // The frame keeps its thickness, so all of the window's growth must arrive in the client area.
  // The formulas below rest on that.
  ASSERT_EQ(w1, w0 + 101);
  ASSERT_EQ(h1, h0 + 57);
  for (const Anchors& a : kLayout) {
    // Mirrors the kit's rule for a missing second anchor.
    ANCHOR br = a.bottomRight == NOANCHOR ? a.topLeft : a.bottomRight;
    const CRect& b = before[a.id];
    // Old and new anchor points are truncated separately. With an anchor at 50 percent, widths of
    // 301 and 402 give 150 and 201, so a side moves by 51; taking half of the difference, 101,
    // would give 50.
    CRect expected(Along(w1, a.topLeft.cx) + (b.left - Along(w0, a.topLeft.cx)),
                   Along(h1, a.topLeft.cy) + (b.top - Along(h0, a.topLeft.cy)),
                   Along(w1, br.cx) + (b.right - Along(w0, br.cx)), Along(h1, br.cy) + (b.bottom - Along(h0, br.cy)));
    EXPECT_EQ(after[a.id], expected) << "control " << a.id;
  }
  // What that means for the layout.
  EXPECT_EQ(after[kTopLeft], before[kTopLeft]);
  // Anchored to both bottom corners, so it takes up the whole extra width and keeps its distance
  // from the bottom.
  EXPECT_EQ(after[kStretched].Width(), before[kStretched].Width() + 101);
  EXPECT_EQ(h1 - after[kStretched].bottom, h0 - before[kStretched].bottom);
  EXPECT_EQ(w1 - after[kBottomRight].right, w0 - before[kBottomRight].right);
  EXPECT_EQ(after[kBottomRight].Size(), before[kBottomRight].Size());
}

TEST_F(Kit, UnchangedControlsAreNotTouched) {
  TestDialog dialog;
  int movesOfTopLeft = 0;
  // Counts move and resize events and returns false, so that the control still receives them.
  struct Counter : QObject {
    int* moves;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Move || event->type() == QEvent::Resize) ++*moves;
      return false;
    }
  } counter;
  counter.moves = &movesOfTopLeft;
  RunWith(dialog, {[&] {
                     // The control exists only once the dialog is open, so the filter goes on in
                     // the first step, before the first change of size.
                     win32::WidgetOf(::GetDlgItem(dialog.m_hWnd, kTopLeft))->installEventFilter(&counter);
                     Grow(dialog, 40, 40);
                   },
                   [&] { Grow(dialog, -20, 10); }});
  EXPECT_EQ(movesOfTopLeft, 0);
}

TEST_F(Kit, SizingFrameReplacesTheModalFrameAndKeepsTheClientSize) {
  TestDialog dialog;
  DWORD style = 0;
  CRect client;
  RunWith(dialog, {[&] {
            style = dialog.GetStyle();
            client = ClientOf(dialog);
          }});
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & DS_MODALFRAME);
  // The template's own size in dialog units, turned into pixels below with the font of the plain
  // dialog.
  RECT units{0, 0, 173, 101};
  // An ordinary dialog from the same template is the yardstick: the new frame may change the outer
  // size, but not the client area.
  CDialog plain(kDialogId);
  CRect plainClient;
  QTimer::singleShot(0, [&] {
    ::MapDialogRect(plain.m_hWnd, &units);
    plain.GetClientRect(&plainClient);
    plain.EndDialog(IDOK);
  });
  plain.DoModal();
  EXPECT_EQ(client.Size(), plainClient.Size());
  EXPECT_EQ(client.Width(), units.right);
}

TEST_F(Kit, NeverSmallerThanRightAfterTheBaseInitialisation) {
  TestDialog dialog;
  CRect shrunk, grown;
  // Asks for 150 pixels less each way, then grows by 30 and 20. The second change starts from the
  // limited size, so a window that had really shrunk would end up too narrow.
  RunWith(dialog, {[&] { Grow(dialog, -150, -150); }, [&] { dialog.GetWindowRect(&shrunk); },
                   [&] { Grow(dialog, 30, 20); }, [&] { dialog.GetWindowRect(&grown); }});
  EXPECT_EQ(shrunk.Size(), dialog.sizeAfterInit.Size());
  EXPECT_EQ(grown.Width(), dialog.sizeAfterInit.Width() + 30);
}

TEST_F(Kit, GroupBoxesClipTheirSiblingsOnceAnchored) {
  TestDialog dialog;
  DWORD groupStyle = 0, buttonStyle = 0;
  RunWith(dialog, {[&] {
            // Read from inside the dialog, when every control in the layout has its anchors.
            groupStyle = static_cast<DWORD>(::GetWindowLongPtrW(::GetDlgItem(dialog.m_hWnd, kGroup), GWL_STYLE));
            buttonStyle = static_cast<DWORD>(::GetWindowLongPtrW(::GetDlgItem(dialog.m_hWnd, kTopLeft), GWL_STYLE));
          }});
  // Keeps the box from painting over the edit field inside it. The button has no need of this, and
  // its style must stay as it was.
  EXPECT_TRUE(groupStyle & WS_CLIPSIBLINGS);
  EXPECT_FALSE(buttonStyle & WS_CLIPSIBLINGS);
}

TEST_F(Kit, NoArrangementBeforeTheBaseInitialisationNorForAnotherWindowsMaximizing) {
  TestDialog dialog;
  CRect displacedBeforeInit;
  // Runs before the base initialisation, when an anchor is already known but a size message must
  // not move anything yet.
  dialog.beforeBaseInit = [&](TestDialog& d) {
    d.AddAnchor(kCentred, MIDDLE_CENTER);
    ::MoveWindow(::GetDlgItem(d.m_hWnd, kCentred), 1, 2, 30, 20, TRUE);
    CRect client = ClientOf(d);
    d.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.Width(), client.Height()));
    displacedBeforeInit = PlaceOf(d, kCentred);
  };
  CRect afterMaxShow, afterRestored, anchored;
  RunWith(dialog, {[&] {
            anchored = PlaceOf(dialog, kCentred);
            ::MoveWindow(::GetDlgItem(dialog.m_hWnd, kCentred), 1, 2, 30, 20, TRUE);
            CRect client = ClientOf(dialog);
            // Windows sends this kind of size message when some other window is maximized, so the
            // displaced control has to stay where it is.
            dialog.SendMessage(WM_SIZE, SIZE_MAXSHOW, MAKELPARAM(client.Width(), client.Height()));
            afterMaxShow = PlaceOf(dialog, kCentred);
            // The same size again, now as the dialog's own. The control returns, which shows that
            // the kind of message decided the outcome above, not the unchanged size.
            dialog.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.Width(), client.Height()));
            afterRestored = PlaceOf(dialog, kCentred);
          }});
  // Position 1,2 and size 30x20 give the right and bottom edges 31 and 22.
  EXPECT_EQ(displacedBeforeInit, CRect(1, 2, 31, 22));
  EXPECT_EQ(afterMaxShow, CRect(1, 2, 31, 22));
  EXPECT_EQ(afterRestored, anchored);
}

TEST_F(Kit, SizeGripSitsInTheCornerAndRestsWhileMaximized) {
  TestDialog dialog;
  HWND grip = nullptr;
  CRect gripBefore, gripAfter, client;
  // Each starts as the opposite of what is expected, so a step that never ran makes the test fail.
  BOOL enabledNormal = FALSE, enabledMaximized = TRUE;
  RunWith(dialog, {[&] {
                     // The body runs at most once; the grip is the child with the id 0.
                     for (HWND child = ::GetDlgItem(dialog.m_hWnd, 0); child; child = nullptr) grip = child;
                     WCHAR name[32] = {};
                     ::GetClassNameW(grip, name, 32);
                     EXPECT_STREQ(name, L"ScrollBar");
                     gripBefore = PlaceOf(dialog, 0);
                     client = ClientOf(dialog);
                     enabledNormal = ::IsWindowEnabled(grip);
                     Grow(dialog, 50, 30);
                   },
                   [&] {
                     gripAfter = PlaceOf(dialog, 0);
                     // Has to be read again after growing, because the grip is compared with the
                     // corner of the new client area.
                     client = ClientOf(dialog);
                     dialog.ShowWindow(SW_SHOWMAXIMIZED);
                   },
                   [&] { enabledMaximized = ::IsWindowEnabled(grip); }});
  ASSERT_NE(grip, nullptr);
  EXPECT_EQ(gripBefore.Width(), GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(gripBefore.Height(), GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(gripAfter.right, client.right);
  EXPECT_EQ(gripAfter.bottom, client.bottom);
  EXPECT_TRUE(enabledNormal);
  EXPECT_FALSE(enabledMaximized);
}

TEST_F(Kit, EraseLeavesOutTheControlsThatCoverTheirWholeRectangle) {
  TestDialog dialog;
  QRegion clip;
  CRect button, edit, text, bare;
  RunWith(dialog, {[&] {
            button = PlaceOf(dialog, kBottomRight);
            edit = PlaceOf(dialog, kStretched);
            text = PlaceOf(dialog, kText);
            HDC dc = ::GetDC(dialog.m_hWnd);
            dialog.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc));
            // The erase handler leaves its clipping on the device context, so the region must be
            // copied before the context is released.
            clip = win32::PainterOf(dc)->clipRegion();
            ::ReleaseDC(dialog.m_hWnd, dc);
          }});
  // The centre is well away from borders, where rounding could decide the answer.
  auto centre = [](const CRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
  EXPECT_FALSE(clip.contains(centre(button)));
  EXPECT_FALSE(clip.contains(centre(edit)));
  EXPECT_TRUE(clip.contains(centre(text)));  // statics let the background show
  // Bare margin: the nearest control begins 7 dialog units in from the top left.
  EXPECT_TRUE(clip.contains(QPoint(2, 2)));
}

TEST_F(Kit, PlacementIsStoredWhenTheWindowGoesAndRestoredNextTime) {
  CRect stored;
  {
    TestDialog first;
    first.saveRestore = true;
    // The rectangle is read back in a later step and not taken from the numbers passed in, so the
    // comparison holds even if the window was given another size.
    RunWith(first, {[&] { first.MoveWindow(20, 30, 400, 350); }, [&] { first.GetWindowRect(&stored); }});
  }
  CString text = AfxGetApp()->GetProfileString(L"", L"WindowPlacement", L"");
  CString expected;
  // Four edges, not a width and height, then the show command and a last field of 0.
  expected.Format(L"%d,%d,%d,%d,%d,%d", stored.left, stored.top, stored.right, stored.bottom, SW_SHOWNORMAL, 0);
  EXPECT_EQ(text, expected);

  TestDialog second;
  second.saveRestore = true;
  CRect restored;
  RunWith(second, {[&] { second.GetWindowRect(&restored); }});
  EXPECT_EQ(restored, stored);
}

TEST_F(Kit, OnlyAllSixIntegersRestoreAPlacement) {
  struct Case {
    const wchar_t* text;
    bool restored;
    bool minimized;
  };
  // Blanks and tabs may stand before a number but not between it and its comma, and anything after
  // the sixth number is ignored. Too few numbers, text without digits or a value too large for an
  // integer reject the whole entry. Show command 2 restores the window minimized.
  const Case cases[] = {
      {L"40,50,460,430,1,0", true, false},
      {L"40, 50,\t460,430,1,0", true, false},
      {L"40,50,460,430,1,0,99", true, false},
      {L"40,50,460,430,2,0", true, true},
      {L"40,50,460,430,1", false, false},
      {L"40 ,50,460,430,1,0", false, false},
      {L"a,b,c,d,e,f", false, false},
      {L"", false, false},
      {L"40,50,460,430,1,99999999999", false, false},
  };
  for (const Case& c : cases) {
    AfxGetApp()->WriteProfileString(L"", L"WindowPlacement", c.text);
    TestDialog dialog;
    dialog.saveRestore = true;
    CRect window;
    BOOL iconic = FALSE;
    RunWith(dialog, {[&] {
              dialog.GetWindowRect(&window);
              iconic = dialog.IsIconic();
            }});
    std::string shown = QString::fromWCharArray(c.text).toStdString();
    // Also checks the refusals: after a rejected text the window must not have the stored
    // rectangle.
    EXPECT_EQ(window == CRect(40, 50, 460, 430), c.restored) << shown;
    EXPECT_EQ(iconic != FALSE, c.minimized) << shown;
  }
}

namespace {

// The area left for windows on the primary screen, without panels and docks.
QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
// CRect holds the edge just past the last pixel, while QRect is built from a size, so width and
// height are passed.
QRect AsQRect(const CRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

}  // namespace

// Whatever a settings file holds, the restored window lies within the work area: a rectangle too
// large for it shrinks to it, one partly or wholly off it moves in, keeping its size.
TEST_F(Kit, ARestoredPlacementStaysWithinTheWorkArea) {
  const QRect area = WorkArea();
  struct Case {
    const char* name;
    RECT stored;
    QRect expected;
  };
  // QRect's right() and bottom() name the last pixel inside, hence the + 1 in the expectations.
  // The rectangle that is partly off is 400 wide, so its left edge moves to right() + 1 - 400.
  // "Huge both ways" is 4,000,000,000 wide, more than a 32-bit int can hold, so the width cannot
  // simply be subtracted in int.
  const Case cases[] = {
      {"huge from the origin", {0, 0, 2000000000, 2000000000}, area},
      {"huge both ways", {-2000000000, -2000000000, 2000000000, 2000000000}, area},
      {"wholly off to the top left", {-5000, -5000, -4600, -4700}, QRect(area.topLeft(), QSize(400, 300))},
      {"partly off to the bottom right",
       {area.right() - 100, area.bottom() - 50, area.right() + 300, area.bottom() + 250},
       QRect(area.right() + 1 - 400, area.bottom() + 1 - 300, 400, 300)},
      {"inside",
       {area.left() + 40, area.top() + 50, area.left() + 460, area.top() + 430},
       QRect(area.left() + 40, area.top() + 50, 420, 380)},
  };
  for (const Case& c : cases) {
    CString text;
    text.Format(L"%d,%d,%d,%d,1,0", c.stored.left, c.stored.top, c.stored.right, c.stored.bottom);
    AfxGetApp()->WriteProfileString(L"", L"WindowPlacement", text);
    TestDialog dialog;
    dialog.saveRestore = true;
    CRect window;
    RunWith(dialog, {[&] { dialog.GetWindowRect(&window); }});
    EXPECT_EQ(AsQRect(window), c.expected) << c.name;
  }
}

namespace {

// Has to name the same file that the application's profile calls write. XDG_CONFIG_HOME must be
// set, as there is no fallback.
QString SettingsFile() {
  return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/kestrum/" +
         QString::fromWCharArray(AfxGetApp()->m_pszProfileName) + ".conf";
}

// A folder where the settings file belongs: nothing can be stored while it stands there.
class UnwritableSettings {
 public:
  // The file goes first, because a folder cannot be made where a file of that name exists.
  UnwritableSettings() {
    QFile::remove(SettingsFile());
    QDir().mkpath(SettingsFile());
  }
  // Removes the folder only if it is empty, and frees the path for later tests.
  ~UnwritableSettings() { QDir().rmdir(SettingsFile()); }
};

}  // namespace

TEST_F(Kit, APlacementThatCannotBeStoredIsReportedUnlessTheWindowHasSaidSoAlready) {
  struct Case {
    const char* name;
    bool storeFails;
    bool windowAlreadyReported;
    // The number of message boxes expected by the time the dialog is gone.
    size_t boxes;
  };
  const Case cases[] = {
      {"stored", false, false, 0},
      {"not stored", true, false, 1},
      {"not stored, already reported", true, true, 0},
  };
  for (const Case& c : cases) {
    // Holds the blocking folder only in the cases that need it. As a local object it also clears
    // the folder away if the assertion below leaves the test early.
    std::optional<UnwritableSettings> unwritable;
    if (c.storeFails) unwritable.emplace();
    // Set up before the dialog, so that it is in place for a message raised while the window
    // closes.
    win32::testing::CaughtBoxes caught;
    {
      TestDialog dialog;
      dialog.saveRestore = true;
      RunWith(dialog, {[&] {
                // Stands for a window that has already told the user: the store still fails, but
                // no second message may appear.
                if (c.windowAlreadyReported) dialog.EnableSaveFailureMessage(FALSE);
              }});
    }
    ASSERT_EQ(caught.boxes.size(), c.boxes) << c.name;
    if (c.boxes) {
      EXPECT_EQ(caught.boxes[0].text, L"The window's size and place could not be stored.");
    }
    // The folder must go before the next round, which may need to write the file.
    unwritable.reset();
    if (!c.storeFails) {
      // Opens the file afresh instead of asking the application, which shows that the entry was
      // really written there.
      EXPECT_TRUE(QSettings(SettingsFile(), QSettings::IniFormat).contains("WindowPlacement")) << c.name;
    }
  }
}
