// The main window: its layout when it grows, its minimum size, the About box, the hot zones,
// painting while minimized, where it opens, and choosing the output folder.
#include "app_test_support.h"

#include <QAction>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <cstdio>
#include <map>

using namespace app_test;

namespace {

// A control's place in the client coordinates of its window. Windows reports it in screen
// coordinates; converting it keeps the values comparable when the window itself has moved between
// two measurements.
CRect PlaceOf(const MainWindow& window, int id) {
  CRect rect;
  ::GetWindowRect(window.Item(id), &rect);
  window.ScreenToClient(&rect);
  return rect;
}

CRect ClientOf(const CWnd& window) {
  CRect rect;
  window.GetClientRect(&rect);
  return rect;
}

// The first visible top-level widget with exactly this title, or nullptr. The nullptr is used as
// well: a step waits for it to learn that the About box has gone.
QWidget* VisibleTopLevel(const QString& title) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowTitle() == title) return widget;
  return nullptr;
}

// Starts each test with an empty store, so that no placement or form value left by an earlier test
// changes how the window opens. Tests that open a window per case clear the store again inside
// their loops.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearSettings(); }
};

}  // namespace

// Measures the controls before and after the window grows and compares each with the rule for its
// place: shifted, stretched or centred. The growth and the second measurement are separate steps,
// so the layout has been redone in between.
TEST_F(MainWindowTest, GrowingKeepsTheBottomControlsInPlaceAndStretchesTheWideOnes) {
  MainWindow window;
  std::map<int, CRect> before, after;
  CRect client0, client1;
  const int ids[] = {
      IDC_BANNER,   IDC_CAPTURE_IMAGE, IDC_RESET_ADJUSTMENT,  IDC_IMAGE_COUNT, IDC_IMAGE_COUNT_LABEL, IDC_CHANGE_FOLDER,
      IDC_REFERRAL, IDC_OUTPUT_DIR,    IDC_SLIDER_BRIGHTNESS, IDC_CAMERA,      IDC_CAMERA_GROUP,      IDC_PREVIEW};
  RunMainWindow(window, {Do([&] {
                           client0 = ClientOf(window);
                           for (int id : ids) before[id] = PlaceOf(window, id);
                           CRect rect;
                           window.GetWindowRect(&rect);
                           // The added width is odd on purpose of the check below: centred
                           // controls move by half of it, and only an odd amount shows which way
                           // the half is rounded.
                           window.MoveWindow(rect.left, rect.top, rect.Width() + 201, rect.Height() + 100);
                         }),
                         Do([&] {
                           client1 = ClientOf(window);
                           for (int id : ids) after[id] = PlaceOf(window, id);
                           window.SendMessage(WM_CLOSE);
                         })});
  int dx = client1.Width() - client0.Width();
  int dy = client1.Height() - client0.Height();
  // The frame keeps its thickness, so the client area must grow by just what the window did. The
  // expected places below are all built on dx and dy, hence the hard stop if they are off.
  ASSERT_EQ(dx, 201);
  ASSERT_EQ(dy, 100);
  auto moved = [](const CRect& r, int x, int y) { return CRect(r.left + x, r.top + y, r.right + x, r.bottom + y); };
  // Each width is halved before subtracting, which is not the same as dx / 2. Growing from 800 to
  // 1001 gives 500 - 400 = 100, but from 801 to 1002 gives 501 - 400 = 101.
  int halfShift = client1.Width() / 2 - client0.Width() / 2;
  EXPECT_EQ(after[IDC_BANNER], moved(before[IDC_BANNER], halfShift, 0));  // centred at the top
  EXPECT_EQ(after[IDC_RESET_ADJUSTMENT], moved(before[IDC_RESET_ADJUSTMENT], halfShift, dy));
  EXPECT_EQ(after[IDC_CAPTURE_IMAGE], moved(before[IDC_CAPTURE_IMAGE], 0, dy));  // bottom left
  EXPECT_EQ(after[IDC_CAMERA], moved(before[IDC_CAMERA], 0, dy));                // fixed width
  for (int id : {IDC_IMAGE_COUNT, IDC_IMAGE_COUNT_LABEL, IDC_CHANGE_FOLDER}) {
    EXPECT_EQ(after[id], moved(before[id], dx, dy)) << id;  // bottom right
  }
  for (int id : {IDC_REFERRAL, IDC_OUTPUT_DIR, IDC_SLIDER_BRIGHTNESS, IDC_CAMERA_GROUP}) {
    // These keep their left edge and their height, move down with the bottom edge and take up the
    // whole extra width.
    EXPECT_EQ(after[id], CRect(before[id].left, before[id].top + dy, before[id].right + dx, before[id].bottom + dy))
        << id;
  }
  // The preview alone grows in both directions; its top left corner stays where it was.
  EXPECT_EQ(after[IDC_PREVIEW], CRect(before[IDC_PREVIEW].left, before[IDC_PREVIEW].top, before[IDC_PREVIEW].right + dx,
                                      before[IDC_PREVIEW].bottom + dy));
}

TEST_F(MainWindowTest, NeverSmallerThanAtStart) {
  MainWindow window;
  CRect start, shrunk;
  RunMainWindow(window, {Do([&] {
                           window.GetWindowRect(&start);
                           // Asks for far less than the window's opening size; the request has to
                           // be held at that size, not merely at some smaller limit.
                           window.MoveWindow(start.left, start.top, 200, 150);
                         }),
                         Do([&] {
                           window.GetWindowRect(&shrunk);
                           window.SendMessage(WM_CLOSE);
                         })});
  EXPECT_EQ(shrunk.Size(), start.Size());
}

// Goes through the menu and the box as a user would. The steps wait for a condition instead of
// following each other directly, since the popup and the box appear some time after the action
// that asks for them.
TEST_F(MainWindowTest, SystemMenuEndsWithTheAboutItemWhichOpensTheAboutBox) {
  MainWindow window;
  QStringList items;
  bool aboutShown = false;
  bool mainStillOpen = false;
  RunMainWindow(window, {Do([&] { Key(window.Widget(IDC_REFERRAL), Qt::Key_Space, Qt::AltModifier); }),
                         When([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
                              [&] {
                                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                // The entries are copied as text while the menu is up, with "-"
                                // for a separator, because the menu is not available when the
                                // checks run.
                                for (QAction* action : menu->actions())
                                  items << (action->isSeparator() ? "-" : action->text());
                                // Triggers whatever comes last; that this is the About item is
                                // checked at the end from the copied texts.
                                menu->actions().last()->trigger();
                                menu->close();
                              }),
                         When([] { return VisibleTopLevel("About Lentora") != nullptr; },
                              [&] {
                                QWidget* about = VisibleTopLevel("About Lentora");
                                aboutShown = about->isModal() && about->findChildren<QLabel*>().size() >= 2;
                                for (QPushButton* button : about->findChildren<QPushButton*>())
                                  if (button->text() == "OK") button->click();
                              }),
                         When([] { return VisibleTopLevel("About Lentora") == nullptr; },
                              [&] {
                                // Looked at only once the box has gone, to show that its OK ended
                                // the box and not the main window too.
                                mainStillOpen = ::IsWindowVisible(window.m_hWnd);
                                window.SendMessage(WM_CLOSE);
                              })});
  // Guards the index items.size() - 2 below, which would be negative for a menu with fewer than
  // two entries.
  ASSERT_GE(items.size(), 2);
  EXPECT_EQ(items[items.size() - 2], "-");
  EXPECT_EQ(items.last(), "&About Lentora...");
  EXPECT_TRUE(aboutShown);
  EXPECT_TRUE(mainStillOpen);
}

TEST_F(MainWindowTest, HotZonesOfTheTopEdge) {
  struct Case {
    QPoint at;
    bool minimizes;
    bool closes;
  };
  // The points sit on both sides of the zones' edges. Minimizing covers x from 712 to 736 and
  // closing x from 767 to 810, each for y up to 17; x = 711, 737 and 811 and y = 18 are just
  // outside and do nothing.
  const Case cases[] = {{{712, 0}, true, false},  {{736, 17}, true, false},  {{711, 5}, false, false},
                        {{737, 5}, false, false}, {{720, 18}, false, false}, {{767, 5}, false, true},
                        {{810, 17}, false, true}, {{811, 5}, false, false},  {{790, 18}, false, false}};
  for (const Case& c : cases) {
    ClearSettings();
    MainWindow window;
    bool minimized = false;
    // Most points leave the window open, so the run is told to end it after the last step. The
    // result then separates the cases: IDCANCEL is expected only where the click itself closed the
    // window.
    INT_PTR result =
        RunMainWindow(window,
                      {Do([&] { WidenForHotZones(window); }), Do([&] { ClickRelease(window.Widget(), c.at); }),
                       Do([&] { minimized = window.IsIconic(); })},
                      /*endAfterSteps=*/true);
    std::string where = std::to_string(c.at.x()) + "," + std::to_string(c.at.y());
    EXPECT_EQ(minimized, c.minimizes) << where;
    EXPECT_EQ(result == IDCANCEL, c.closes) << where;
    // A close through the zone stores the form, while the end forced by the test does not, so the
    // stored key confirms which of the two happened.
    EXPECT_EQ(Stored("Referral Number"), c.closes) << where;
  }
}

TEST_F(MainWindowTest, WhileMinimizedTheIconIsDrawnCentredAndDraggedAsTheIcon) {
  MainWindow window;
  QImage painted;
  CRect client;
  HCURSOR dragIcon = nullptr;
  RunMainWindow(window, {Do([&] { window.ShowWindow(SW_MINIMIZE); }), Do([&] {
                           client = ClientOf(window);
                           painted = QImage(client.Width(), client.Height(), QImage::Format_RGB32);
                           // A colour that the window does not use: background left unpainted
                           // stays magenta and fails the comparisons with the face colour around
                           // the icon.
                           painted.fill(Qt::magenta);
                           // Only the window's own background is rendered, without its child
                           // controls, whose pixels would otherwise be counted as part of the
                           // icon.
                           window.Widget()->render(&painted, QPoint(), QRegion(), QWidget::DrawWindowBackground);
                           dragIcon = reinterpret_cast<HCURSOR>(window.SendMessage(WM_QUERYDRAGICON));
                           window.SendMessage(WM_CLOSE);
                         })});
  // An image made with an empty client size is null, and then no pixel below could be read.
  ASSERT_FALSE(painted.isNull());
  EXPECT_EQ(reinterpret_cast<HICON>(dragIcon), window.m_hIcon);
  ASSERT_NE(window.m_hIcon, nullptr);
  // Centres a 32 pixel icon, rounding an odd remainder up: a client width of 100 gives 69 / 2 =
  // 34, a width of 101 gives 70 / 2 = 35.
  int x = (client.Width() - 32 + 1) / 2;
  int y = (client.Height() - 32 + 1) / 2;
  QColor face = QApplication::palette().color(QPalette::Button);
  int iconPixels = 0;
  for (int dy = 0; dy < 32; ++dy)
    for (int dx = 0; dx < 32; ++dx) iconPixels += painted.pixelColor(x + dx, y + dy) != face;
  EXPECT_GT(iconPixels, 100);  // the icon is there
  // Samples just beyond the left, right and top edges of the icon must be plain background, so the
  // icon is neither larger than 32 pixels nor off its place there.
  EXPECT_EQ(painted.pixelColor(x - 3, y + 16), face);
  EXPECT_EQ(painted.pixelColor(x + 35, y + 16), face);
  EXPECT_EQ(painted.pixelColor(x + 16, y - 3), face);
}

// Three windows in a row share one store, which is not cleared in between: each opens with the
// placement that the one before it stored at its close.
TEST_F(MainWindowTest, FirstStartIsCentredAndLaterStartsOpenAtTheStoredPlaceAndState) {
  CRect first;
  {
    // The inner scope destroys this window before the next one is created.
    MainWindow window;
    RunMainWindow(window, {Do([&] {
                             window.GetWindowRect(&first);
                             // moved and grown within the work area, where a restored placement must lie
                             window.MoveWindow(first.left + 13, first.top - 7, first.Width() + 40, first.Height() + 10);
                           }),
                           Do([&] { window.SendMessage(WM_CLOSE); })});
  }
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Only the horizontal centre is compared, with a pixel of tolerance for odd widths.
  EXPECT_NEAR((first.left + first.right) / 2.0, area.left() + area.width() / 2.0, 1.0);

  CRect second;
  BOOL iconic = TRUE;
  {
    MainWindow window;
    RunMainWindow(window, {Do([&] {
                             window.GetWindowRect(&second);
                             iconic = window.IsIconic();
                             // Comes after the place and state have been read, and makes this
                             // window close minimized for the third start to pick up.
                             window.ShowWindow(SW_MINIMIZE);
                           }),
                           Do([&] { window.SendMessage(WM_CLOSE); })});
  }
  // The right edge moved by 13 and grew by 40, so it is 53 further; the bottom went up 7 and grew
  // by 10, so it is 3 lower.
  EXPECT_EQ(second, CRect(first.left + 13, first.top - 7, first.right + 53, first.bottom + 3));
  EXPECT_FALSE(iconic);
  EXPECT_TRUE(StoredText("WindowPlacement").endsWith(",2,0")) << StoredText("WindowPlacement").toStdString();

  MainWindow third;
  BOOL thirdIconic = FALSE;
  RunMainWindow(third, {Do([&] {
                  thirdIconic = third.IsIconic();
                  third.SendMessage(WM_CLOSE);
                })});
  EXPECT_TRUE(thirdIconic);  // closed minimized, opens minimized
}

TEST_F(MainWindowTest, ChangeTakesTheChosenFolderWithOneSeparator) {
  QTemporaryDir scratch;
  const QString chosen = scratch.path() + "/shots";
  QDir().mkpath(chosen);
  struct Case {
    const char* name;
    QString stored;
    QString choose;  // empty: cancel the dialog
    QString expected;
  };
  // The root already ends in a separator and must not become "//". Cancelling still adds the
  // separator that the stored folder lacks.
  const Case cases[] = {
      {"a folder below the root", "", chosen, chosen + "/"},
      {"the root", "", "/", "/"},
      {"cancelled, stored folder without separator", "/data/shots", "", "/data/shots/"},
  };
  // Looked up anew at each use, because the dialog exists only between the click and its end; a
  // pointer kept across steps could dangle.
  auto dialog = [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); };
  auto status = [&] {
    // Gives an empty text when the dialog or its status line is not there, so the waiting step can
    // ask at any moment.
    QLabel* line = dialog() ? dialog()->findChild<QLabel*>("statusText") : nullptr;
    return line ? line->text() : QString();
  };
  for (const Case& c : cases) {
    ClearSettings();
    // An empty entry stands for no stored key at all, which differs from storing an empty folder.
    if (!c.stored.isEmpty()) Store("Picture Output Directory", c.stored);
    MainWindow window;
    QString folderShown, referralShown;
    std::vector<Step> steps = {Do([&] {
      Type(window.Widget(IDC_REFERRAL), "typed");  // not read into the form yet
      static_cast<QPushButton*>(window.Widget(IDC_CHANGE_FOLDER))->click();
    })};
    if (c.choose.isEmpty()) {
      steps.push_back(When([&] { return dialog() != nullptr; }, [&] { dialog()->reject(); }));
    } else {
      // Choosing takes two steps: the dialog is sent to the folder, and accepted only once its
      // status line shows that folder.
      steps.push_back(When([&] { return dialog() != nullptr; }, [&] { dialog()->setDirectory(c.choose); }));
      // QFileDialog makes accept() protected, while it is public in QDialog. The call is virtual,
      // so the file dialog's own version still runs.
      steps.push_back(When([&] { return status() == c.choose; }, [&] { static_cast<QDialog*>(dialog())->accept(); }));
    }
    // The edits are read only after the dialog has gone, when the chosen folder has been taken
    // over.
    steps.push_back(When([&] { return dialog() == nullptr; },
                         [&] {
                           folderShown = window.Text(IDC_OUTPUT_DIR);
                           referralShown = window.Text(IDC_REFERRAL);
                           window.EndDialog(IDCANCEL);
                         }));
    RunMainWindow(window, steps);
    EXPECT_EQ(folderShown, c.expected) << c.name;
    EXPECT_EQ(referralShown, "") << c.name;  // the form's members were written back into the edits
  }
}

// However large the screen's scale makes the template, the window opens within the work area and
// can be made exactly as large as it; the preview gives up the room, and the form below it stays
// whole and in reach. (Run also on a 1920 x 1080 screen scaled by 1.5 and by 2.)
TEST_F(MainWindowTest, TheWindowFitsTheWorkAreaWithTheFormInReach) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Built from width and height because QRect::right() and bottom() name the last pixel inside,
  // whereas a CRect ends one past it: for 1920 pixels from 0, right() is 1919 and the CRect needs
  // 1920.
  const CRect workArea(area.left(), area.top(), area.left() + area.width(), area.top() + area.height());
  MainWindow window;
  CRect opened, client, preview, captureGroup, fitted;
  std::map<int, CRect> form;
  const int formIds[] = {IDC_CAPTURE_GROUP, IDC_SLIDER_BRIGHTNESS, IDC_CAPTURE_IMAGE, IDC_REFERRAL,
                         IDC_OUTPUT_DIR,    IDC_CHANGE_FOLDER,     IDC_CAMERA,        IDC_CAMERA_GROUP};
  RunMainWindow(window, {Do([&] {
                           window.GetWindowRect(&opened);
                           client = ClientOf(window);
                           preview = PlaceOf(window, IDC_PREVIEW);
                           captureGroup = PlaceOf(window, IDC_CAPTURE_GROUP);
                           for (int id : formIds) form[id] = PlaceOf(window, id);
                           // Requested after the opening places are recorded, so the checks on the
                           // form describe the window as it opened, not as resized here.
                           window.MoveWindow(&workArea);
                         }),
                         Do([&] {
                           window.GetWindowRect(&fitted);
                           window.SendMessage(WM_CLOSE);
                         })});
  // Shows in the log which screen a run had, since the outcome depends on its size and scale.
  std::printf("screen %dx%d, window opened at %dx%d\n", area.width(), area.height(), static_cast<int>(opened.Width()),
              static_cast<int>(opened.Height()));
  auto inside = [](const CRect& inner, const CRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
  };
  EXPECT_TRUE(inside(opened, workArea)) << "opened beyond the work area";
  for (const auto& [id, place] : form) {
    // The places are relative to the client area, so lying inside the client rectangle means that
    // no part of the control is cut off.
    EXPECT_TRUE(inside(place, client)) << "control " << id << " out of reach";
  }
  // The preview may shrink to make room, but it must neither run into the group below it nor
  // vanish.
  EXPECT_LE(preview.bottom, captureGroup.top);
  EXPECT_GT(preview.Height(), 0);
  // Exact equality also rules out a minimum size larger than the work area, which would hold the
  // window above the requested size.
  EXPECT_EQ(fitted, workArea);
}
