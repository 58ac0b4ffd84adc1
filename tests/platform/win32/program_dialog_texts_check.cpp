// The program's own dialogs, from the resource table compiled into it, and its message boxes, in
// the desktop fonts users have (Debian's DejaVu Sans, Liberation Sans, the Noto Sans CJK of a
// Japanese, Chinese or Korean desktop) at the templates' size and at a larger one, in English and
// in every language of the program's catalogs: every text, measured in the font its widget really
// draws with, fits the box it is drawn in, and a translated window has the English one's size.
#include "program_languages.h"
#include "resource.h"
#include "window_test_support.h"

#include <afxwin.h>
#include <program_text.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace window_test;

namespace {

struct DesktopFont {
  const char* family;
  int pointSize;
};

const DesktopFont kDesktopFonts[] = {
    {"DejaVu Sans", 8},      {"DejaVu Sans", 12},     {"Liberation Sans", 8},
    {"Liberation Sans", 12}, {"Noto Sans CJK JP", 8}, {"Noto Sans CJK JP", 12},
};

std::string FontName(const DesktopFont& font) {
  std::string name = std::string(font.family) + "_" + std::to_string(font.pointSize) + "pt";
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

// A text as a widget shows it, where it falls short of its box.
struct Clipped {
  QString text;
  QSize needed;
  QSize room;
};

std::ostream& operator<<(std::ostream& out, const Clipped& clipped) {
  return out << '"' << clipped.text.toStdString() << "\" needs " << clipped.needed.width() << "x"
             << clipped.needed.height() << " px, has " << clipped.room.width() << "x" << clipped.room.height();
}

QString WithoutMnemonics(QString text) { return text.replace(QRegularExpression("&(.)"), "\\1"); }

// A control as a failure names it: its class, its text if it has one, and where it is.
std::string Described(const QWidget& control) {
  QString text;
  if (auto* label = qobject_cast<const QLabel*>(&control)) text = label->text();
  else if (auto* button = qobject_cast<const QPushButton*>(&control)) text = button->text();
  const QRect place = control.geometry();
  return std::string(control.metaObject()->className()) + " \"" + text.toStdString() + "\" at " +
         std::to_string(place.x()) + "," + std::to_string(place.y()) + " " + std::to_string(place.width()) + "x" +
         std::to_string(place.height());
}

// A label draws its text in its contents, wrapped at word boundaries when it wraps: the
// bounding rectangle of that layout must lie within the contents.
std::optional<Clipped> LabelClipping(const QLabel& label) {
  if (label.text().isEmpty() || !label.pixmap().isNull()) return std::nullopt;
  QFontMetrics metrics(label.font());
  QRect room = label.contentsRect();
  int flags = int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
  QRect needed = metrics.boundingRect(room, flags, label.text());
  if (needed.width() <= room.width() && needed.height() <= room.height()) return std::nullopt;
  return Clipped{label.text(), needed.size(), room.size()};
}

// A push button draws its line of text inside what the style's frame and padding leave of it.
std::optional<Clipped> ButtonClipping(const QPushButton& button) {
  if (button.text().isEmpty()) return std::nullopt;
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  QRect room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  QFontMetrics metrics(button.font());
  QString shown = WithoutMnemonics(button.text());
  QSize needed(metrics.horizontalAdvance(shown), metrics.height());
  if (needed.width() <= room.width() && needed.height() <= room.height()) return std::nullopt;
  return Clipped{shown, needed, room.size()};
}

// The caption of the program's group boxes starts 10 px in (the frame's end, then a gap) and must
// end before the frame's right line, two pixels in from the box's edge.
std::optional<Clipped> CaptionClipping(const QGroupBox& group) {
  QString caption = WithoutMnemonics(group.title());
  if (caption.isEmpty()) return std::nullopt;
  QFontMetrics metrics(group.font());
  QSize room(group.width() - 10 - 2, group.height());
  QSize needed(metrics.horizontalAdvance(caption), metrics.height());
  if (needed.width() <= room.width() && needed.height() <= room.height()) return std::nullopt;
  return Clipped{caption, needed, room};
}

// Every text of the window, each measured in its widget's own font; also counts the texts.
std::vector<Clipped> ClippedTexts(QWidget& window, int& textCount) {
  std::vector<Clipped> clipped;
  auto note = [&](std::optional<Clipped> found, bool hasText) {
    textCount += hasText;
    if (found) clipped.push_back(*found);
  };
  for (QLabel* label : window.findChildren<QLabel*>()) note(LabelClipping(*label), !label->text().isEmpty());
  for (QPushButton* button : window.findChildren<QPushButton*>())
    note(ButtonClipping(*button), !button->text().isEmpty());
  for (QGroupBox* group : window.findChildren<QGroupBox*>()) note(CaptionClipping(*group), !group->title().isEmpty());
  return clipped;
}

// The desktop's font for the test: the application's font, which a desktop sets and which the
// dialogs' "MS Shell Dlg" stands for; the earlier one comes back at the end.
class DesktopFontTest {
 protected:
  void UseDesktopFont(const DesktopFont& font) {
    Application();
    saved_ = QApplication::font();
    QFont desktop(font.family, font.pointSize);
    QApplication::setFont(desktop);
    ASSERT_EQ(QFontInfo(desktop).family(), font.family) << "the font is not installed (scripts/install-deps tests)";
  }
  void RestoreFont() { QApplication::setFont(saved_); }

 private:
  QFont saved_;
};

// --- The dialogs of the program's resources --------------------------------------------------

struct DialogCase {
  DesktopFont font;
  int templateId;
  std::string language;  // "C": the English texts
};

std::vector<DialogCase> DialogCases() {
  std::vector<DialogCase> cases;
  for (const std::string& language : program_languages::WithEnglish())
    for (const DesktopFont& font : kDesktopFonts)
      for (int id : {IDD_LENTORA_DIALOG, IDD_ABOUTBOX}) cases.push_back({font, id, language});
  return cases;
}

class ProgramDialogTexts : public ::testing::TestWithParam<DialogCase>,
                           protected DesktopFontTest,
                           protected program_languages::InLanguage {
 protected:
  void SetUp() override { UseDesktopFont(GetParam().font); }
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    RestoreFont();
  }

  // The template as the resources give it, at the point size of the case: the larger size stands
  // for a user who reads the program in a larger font.
  HWND Create() {
    const win32::res::DialogTemplate* original = win32::res::FindDialogTemplate(GetParam().templateId);
    if (!original) return nullptr;
    resized_ = *original;
    resized_.pointSize = GetParam().font.pointSize;
    return win32::CreateDialogFromTemplate(resized_, nullptr, nullptr, nullptr);
  }

  // The window in the case's language, and the size the English one has.
  QWidget* CreateInLanguage(QSize& englishSize) {
    Use("C");
    HWND english = Create();
    if (!english) return nullptr;
    englishSize = win32::WidgetOf(english)->size();
    englishPlaces_ = ControlPlaces(*win32::WidgetOf(english));
    DestroyWindow(english);
    Use(GetParam().language);
    dialog_ = Create();
    return win32::WidgetOf(dialog_);
  }

  // The window's controls in the order the template makes them, each where it is drawn.
  static std::vector<QRect> ControlPlaces(QWidget& window) {
    std::vector<QRect> places;
    for (QObject* child : window.children())
      if (auto* control = qobject_cast<QWidget*>(child)) places.push_back(control->geometry());
    return places;
  }

  std::vector<QRect> englishPlaces_;

 private:
  win32::res::DialogTemplate resized_{};
  HWND dialog_ = nullptr;
};

// Chinese, Japanese and Korean texts in a Latin desktop font are drawn in a fallback CJK font,
// whose lines are taller: the window then grows in height, as it does for English in a CJK font,
// rather than cut them.
bool DrawnInAFallbackFont(const DialogCase& c) {
  const bool cjkLanguage = c.language == "ja" || c.language == "ko" || c.language.rfind("zh", 0) == 0;
  return cjkLanguage && std::string(c.font.family).find("CJK") == std::string::npos;
}

TEST_P(ProgramDialogTexts, EveryTextFitsItsControlInTheFontItIsDrawnWith) {
  QSize englishSize;
  QWidget* window = CreateInLanguage(englishSize);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(win32::ProgramLanguage(), GetParam().language == "C" ? "" : GetParam().language);
  EXPECT_EQ(window->width(), englishSize.width()) << "the translation made the window grow";
  if (DrawnInAFallbackFont(GetParam())) EXPECT_GE(window->height(), englishSize.height());
  else EXPECT_EQ(window->height(), englishSize.height()) << "the translation made the window grow";
  const DesktopFont& font = GetParam().font;
  for (QWidget* control : window->findChildren<QWidget*>()) {
    QFontInfo drawn(control->font());
    ASSERT_EQ(drawn.family(), font.family) << control->metaObject()->className();
    ASSERT_EQ(drawn.pixelSize(), MulDiv(font.pointSize, 96, 72)) << control->metaObject()->className();
  }
  int texts = 0;
  for (const Clipped& clipped : ClippedTexts(*window, texts)) ADD_FAILURE() << clipped;
  EXPECT_GE(texts, GetParam().templateId == IDD_ABOUTBOX ? 3 : 10);
}

// A text that took room to its right must not run into the control there: no two shown controls
// overlap, bar a group box and what it holds.
TEST_P(ProgramDialogTexts, NoControlRunsIntoAnother) {
  QSize englishSize;
  QWidget* window = CreateInLanguage(englishSize);
  ASSERT_NE(window, nullptr);
  std::vector<QWidget*> controls;
  for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (control->isVisibleTo(window) && !qobject_cast<QGroupBox*>(control)) controls.push_back(control);
  for (std::size_t i = 0; i < controls.size(); ++i)
    for (std::size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << Described(*controls[i]) << " runs into " << Described(*controls[j]);
}

// A translation moves nothing across the window: each control keeps its English left and right
// edges, except that a text may reach further right and a field may start later, keeping three
// quarters of its width, to give the text before it the room it needs.
TEST_P(ProgramDialogTexts, TranslatedWindowKeepsTheEnglishLayoutButForRoomGivenToATranslation) {
  QSize englishSize;
  QWidget* window = CreateInLanguage(englishSize);
  ASSERT_NE(window, nullptr);
  const std::vector<QRect> places = ControlPlaces(*window);
  ASSERT_EQ(places.size(), englishPlaces_.size());
  std::size_t index = 0;
  for (QObject* child : window->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (!control) continue;
    const QRect english = englishPlaces_[index], shown = places[index++];
    if (shown.left() == english.left() && shown.right() == english.right()) continue;
    const bool isText = qobject_cast<QLabel*>(control) || qobject_cast<QPushButton*>(control);
    if (isText) {
      EXPECT_TRUE(shown.left() == english.left() && shown.right() > english.right()) << Described(*control);
    } else {
      const bool isField =
          qobject_cast<QSlider*>(control) || qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control);
      EXPECT_TRUE(isField && shown.right() == english.right() && shown.left() > english.left() &&
                  4 * shown.width() >= 3 * english.width())
          << Described(*control);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FontsAndDialogs, ProgramDialogTexts, ::testing::ValuesIn(DialogCases()),
                         [](const ::testing::TestParamInfo<DialogCase>& info) {
                           return program_languages::TestName(info.param.language) + "_" + FontName(info.param.font) +
                                  (info.param.templateId == IDD_ABOUTBOX ? "_AboutBox" : "_MainWindow");
                         });

// --- The message boxes ------------------------------------------------------------------------

// Texts of the kind the program's boxes carry, in the case's language: short ones, long
// sentences, and a file name whose folder is one long run without a space, which no word wrap can
// break. Whole texts are looked up by the box; sentences with values by their format.
std::vector<std::wstring> BoxTexts() {
  CString saveFailed;
  saveFailed.Format(L"The picture \"%s\" could not be saved: %s.\n\nThe series was stopped; %s.",
                    L"/home/reception/Pictures/Referrals/Case 12 - 3.jpg", L"No space left on device",
                    L"the pictures before it were saved");
  CString unflushed;
  unflushed.Format(
      L"The picture \"%s\" was saved, but its folder could not be flushed to the disk: %s.\n\n"
      L"The picture may be lost if the computer loses power now. The series was stopped after it.",
      L"/media/reception/USB-STICK/Referrals_for_the_outpatient_department_of_radiology_2024/"
      L"Case 12 - 1.jpg",
      L"Input/output error");
  return {L"Enter a positive integer.",
          L"Error while capturing images",
          L"The settings could not be stored. The form and the window's place will not be restored at the next "
          L"start.",
          L"Can't find webcamera. There is not enough USB bandwidth for the camera; plug it into another port "
          L"or close other cameras.",
          saveFailed.str(),
          unflushed.str()};
}

struct BoxCase {
  DesktopFont font;
  std::string language;
};

std::vector<BoxCase> BoxCases() {
  std::vector<BoxCase> cases;
  for (const std::string& language : program_languages::WithEnglish())
    for (const DesktopFont& font : kDesktopFonts) cases.push_back({font, language});
  return cases;
}

class ProgramMessageBoxTexts : public ::testing::TestWithParam<BoxCase>,
                               protected DesktopFontTest,
                               protected program_languages::InLanguage {
 protected:
  void SetUp() override {
    UseDesktopFont(GetParam().font);
    Use(GetParam().language);
  }
  void TearDown() override { RestoreFont(); }
};

// Each box is measured while it is up, then closed as a user closes it.
TEST_P(ProgramMessageBoxTexts, EveryTextFitsTheBoxThatShowsIt) {
  for (const std::wstring& text : BoxTexts()) {
    bool measured = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      int texts = 0;
      for (const Clipped& clipped : ClippedTexts(*box, texts)) ADD_FAILURE() << clipped;
      EXPECT_GE(texts, 2);  // the text and the button
      measured = true;
      box->accept();
    });
    EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), L"Lentora", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_TRUE(measured);
  }
}

INSTANTIATE_TEST_SUITE_P(FontsAndLanguages, ProgramMessageBoxTexts, ::testing::ValuesIn(BoxCases()),
                         [](const ::testing::TestParamInfo<BoxCase>& info) {
                           return program_languages::TestName(info.param.language) + "_" + FontName(info.param.font);
                         });

}  // namespace
