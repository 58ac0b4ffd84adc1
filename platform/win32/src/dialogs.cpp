// The dialog manager: dialogs built from compiled templates, dialog units, the keyboard interface
// of a dialog, and the nested loop of a modal dialog.
#include "dialogs.h"

#include "controls.h"
#include "dialog_layout.h"
#include "window_record.h"

#include <program_text.h>
#include <window_core.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace win32::core {
namespace {

// "MS Shell Dlg" names the platform's dialog face; here that is the desktop's general font, the
// application's font, which the message boxes and the folder browser draw with too. The size is
// taken in points at the platform's 96 dpi, so that a layout in dialog units comes out as it was
// designed whatever the screen's own resolution.
QFont DialogFont(std::wstring_view face, int pointSize) {
  bool shellFace = face.empty() || face.starts_with(L"MS Shell Dlg");
  QFont font = shellFace ? QApplication::font()
                         : QFont(QString::fromWCharArray(face.data(), static_cast<qsizetype>(face.size())));
  font.setPixelSize(MulDiv(pointSize > 0 ? pointSize : 8, 96, 72));
  return font;
}

// Base units as the platform measures them: the average width of the 52 Latin letters, rounded,
// and the font's height. The height is the one a line of text really takes, ascent and descent
// added before rounding up: rounded each on its own (as QFontMetrics::height does) they can come
// to a pixel less, and a static one line high would cut its descenders.
DialogUnits MeasureDialogUnits(const QFont& font) {
  QFontMetrics metrics(font);
  int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return DialogUnits{(width / 26 + 1) / 2, qCeil(QFontMetricsF(font).height())};
}

// The texts of a template's items, one per item in its order: as the template has them, or in
// the user's language.
using ItemTexts = std::vector<std::wstring>;

ItemTexts TemplateTexts(const res::DialogTemplate& dialogTemplate) {
  ItemTexts texts;
  for (const res::DialogItem& item : dialogTemplate.items) texts.emplace_back(item.text);
  return texts;
}

ItemTexts TranslatedTexts(const res::DialogTemplate& dialogTemplate) {
  ItemTexts texts;
  for (const res::DialogItem& item : dialogTemplate.items) texts.push_back(ProgramText(item.text));
  return texts;
}

// Whether every control of the template shows its text whole at these base units, where
// PlaceItems puts it; with wideOpen, only whether each has the height for it, however wide it were.
bool TemplateTextsFit(const res::DialogTemplate& dialogTemplate, const ItemTexts& texts, const QFont& font,
                      const DialogUnits& units, bool wideOpen = false) {
  const std::vector<QRect> places =
      wideOpen ? std::vector<QRect>(texts.size()) : PlaceItems(dialogTemplate, texts, font, units);
  for (size_t i = 0; i < dialogTemplate.items.size(); ++i) {
    const res::DialogItem& item = dialogTemplate.items[i];
    QSize box = wideOpen ? QSize(QWIDGETSIZE_MAX, ToPixels(units, 0, 0, item.cx, item.cy).height()) : places[i].size();
    if (!ShowsWholeText(item.windowClass, item.style, ToQString(texts[i]), font, box)) return false;
  }
  return true;
}

// A template is laid out for the average letter of its font, but fonts differ in more than their
// average: the Latin letters of a CJK font such as Noto Sans CJK run wider in words like
// "Brightness" than their average says, and rounding the average to whole pixels loses up to
// half a pixel per four dialog units. Where the measured base units would cut a text of the
// template, they grow, the whole dialog with them, to the first that show every text whole:
// first the height a line needs, then the width. A translation is written to fit where the
// English text fits or in the room PlaceItems gives it, so the window keeps its size in every
// language; should one not fit in some font, the window grows for it too rather than cut it.
DialogUnits FitDialogUnits(const res::DialogTemplate& dialogTemplate, const ItemTexts& shown, const QFont& font) {
  const ItemTexts english = TemplateTexts(dialogTemplate);
  auto fit = [&](const DialogUnits& units, bool wideOpen) {
    return TemplateTextsFit(dialogTemplate, english, font, units, wideOpen) &&
           TemplateTextsFit(dialogTemplate, shown, font, units, wideOpen);
  };
  const DialogUnits measured = MeasureDialogUnits(font);
  DialogUnits units = measured;
  while (units.baseY < 2 * measured.baseY && !fit(units, true)) ++units.baseY;
  while (units.baseX < 2 * measured.baseX && !fit(units, false)) ++units.baseX;
  return units;
}

HWND FirstTabStop(const WindowRecord& dialog) {
  for (HWND child : dialog.children) {
    WindowRecord* control = Find(child);
    if (control && (control->style & WS_TABSTOP) && (control->style & WS_VISIBLE) && !(control->style & WS_DISABLED)) {
      return child;
    }
  }
  return nullptr;
}

HWND DefaultPushButton(const WindowRecord& dialog) {
  for (HWND child : dialog.children) {
    WindowRecord* control = Find(child);
    if (control && control->kind == WindowKind::PushButton && (control->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
        !(control->style & WS_DISABLED)) {
      return child;
    }
  }
  return nullptr;
}

void SendCommand(HWND dialog, int id, HWND control) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// Enter: the push button that has the keyboard if it is one, else the default push button, else
// IDOK.
void PressEnter(WindowRecord& dialog, WindowRecord& focused) {
  if (focused.kind == WindowKind::PushButton && focused.widget && focused.widget->isEnabled()) {
    if (auto* button = qobject_cast<QAbstractButton*>(focused.widget.data())) button->click();
    return;
  }
  if (HWND button = DefaultPushButton(dialog)) {
    SendCommand(dialog.handle, Find(button)->id, button);
    return;
  }
  SendCommand(dialog.handle, IDOK, GetDlgItem(dialog.handle, IDOK));
}

// The texts that can label a control: a static showing text, or a group box's caption, shown.
bool IsTextLabel(const WindowRecord& record) {
  return (record.style & WS_VISIBLE) && !record.text.empty() && ShowsText(record.kind, record.style);
}

bool IsCaptionedGroup(const WindowRecord& record) {
  return (record.style & WS_VISIBLE) && !record.text.empty() && record.kind == WindowKind::GroupBox;
}

bool NeedsLabel(WindowKind kind) {
  return kind == WindowKind::Edit || kind == WindowKind::ComboBox || kind == WindowKind::Trackbar;
}

// A label's or a button's text as it reads on screen, without the mnemonic markers.
QString ShownText(const WindowRecord& record) {
  QString text = ToQString(record.text);
  bool literal = record.kind == WindowKind::Static && (record.style & SS_NOPREFIX);
  return literal ? text : WithoutPrefix(text);
}

// Where a control sits in the dialog: its widget's rectangle, so that a drop-down list counts by
// its field, not by the height its template gives the list.
QRect PlaceOf(const WindowRecord& record) { return record.widget ? record.widget->geometry() : QRect(); }

// The nearest text that ends at or left of the control's left edge and shares a row with it.
const WindowRecord* LabelToTheLeft(const std::vector<WindowRecord*>& siblings, const QRect& control) {
  const WindowRecord* nearest = nullptr;
  int nearestEnd = 0;
  for (const WindowRecord* sibling : siblings) {
    if (!IsTextLabel(*sibling)) continue;
    QRect label = PlaceOf(*sibling);
    int end = label.x() + label.width();
    bool sameRow = label.top() <= control.bottom() && control.top() <= label.bottom();
    if (sameRow && end <= control.x() && (!nearest || end > nearestEnd)) {
      nearest = sibling;
      nearestEnd = end;
    }
  }
  return nearest;
}

// The smallest captioned group box that holds the whole control.
const WindowRecord* GroupAround(const std::vector<WindowRecord*>& siblings, const QRect& control) {
  const WindowRecord* innermost = nullptr;
  for (const WindowRecord* sibling : siblings) {
    if (!IsCaptionedGroup(*sibling) || !PlaceOf(*sibling).contains(control)) continue;
    if (!innermost || PlaceOf(*innermost).contains(PlaceOf(*sibling))) innermost = sibling;
  }
  return innermost;
}

// The platform's own rule for a dialog: the label is the shown window just before the control in
// creation order, when that is a text or a captioned group box.
const WindowRecord* PrecedingLabel(const std::vector<WindowRecord*>& siblings, std::size_t index) {
  while (index-- > 0) {
    const WindowRecord& before = *siblings[index];
    if (!(before.style & WS_VISIBLE)) continue;
    return IsTextLabel(before) || IsCaptionedGroup(before) ? &before : nullptr;
  }
  return nullptr;
}

// The label of siblings[index]: the layout first, since a template's order need not follow it.
const WindowRecord* LabelOf(const std::vector<WindowRecord*>& siblings, std::size_t index) {
  QRect control = PlaceOf(*siblings[index]);
  if (const WindowRecord* left = LabelToTheLeft(siblings, control)) return left;
  if (const WindowRecord* group = GroupAround(siblings, control)) return group;
  return PrecedingLabel(siblings, index);
}

}  // namespace

// A screen reader announces a control by its accessible name. A push button says its own text;
// an edit, a combo box or a trackbar has no text that says what it is for, so it takes the text
// that labels it on screen: the nearest text to its left on the same row, else the innermost
// captioned group box around it, else the text or group box just before it in the template.
// Mnemonic markers are left out, as the label shows them.
void NameControlsByTheirLabels(WindowRecord& dialog) {
  std::vector<WindowRecord*> siblings;
  for (HWND child : dialog.children)
    if (WindowRecord* record = Find(child); record && record->widget) siblings.push_back(record);
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    WindowRecord& control = *siblings[i];
    if (control.kind == WindowKind::PushButton) {
      control.widget->setAccessibleName(ShownText(control));
    } else if (NeedsLabel(control.kind)) {
      const WindowRecord* label = LabelOf(siblings, i);
      QString name = label ? ShownText(*label) : QString();
      control.widget->setAccessibleName(name);
      // A combo box's list takes the keyboard too while it is open; it reads as the box's list.
      if (auto* combo = qobject_cast<QComboBox*>(control.widget.data())) combo->view()->setAccessibleName(name);
    }
  }
}

bool HandleDialogKey(WindowRecord& record, QKeyEvent* event) {
  WindowRecord* dialog = TopLevelOf(&record);
  if (!dialog || dialog->kind != WindowKind::Dialog) return false;
  bool alt = event->modifiers() & Qt::AltModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (alt) return false;
      PressEnter(*dialog, record);
      return true;
    case Qt::Key_Escape: SendCommand(dialog->handle, IDCANCEL, GetDlgItem(dialog->handle, IDCANCEL)); return true;
    case Qt::Key_Space:
      if (!alt) return false;
      if (dialog->widget) OpenSystemMenu(dialog->handle, dialog->widget->mapToGlobal(QPoint(0, 0)));
      return true;
    default: return false;
  }
}

}  // namespace win32::core

using namespace win32::core;

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  WindowRecord* dialog = Find(hDlg);
  if (!dialog || !lpRect || dialog->dialogUnits.baseX == 0) return FALSE;
  const DialogUnits& units = dialog->dialogUnits;
  QPoint topLeft = ToPixels(units, lpRect->left, lpRect->top);
  QPoint bottomRight = ToPixels(units, lpRect->right, lpRect->bottom);
  *lpRect = RECT{topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y()};
  return TRUE;
}

namespace win32 {

HWND CreateDialogFromTemplate(const res::DialogTemplate& dialogTemplate, HWND owner, CreationHook hook, void* context) {
  EnsureShutdownHook();
  QFont font = DialogFont(dialogTemplate.fontFace, dialogTemplate.pointSize);
  const ItemTexts texts = TranslatedTexts(dialogTemplate);
  DialogUnits units = FitDialogUnits(dialogTemplate, texts, font);

  // The template gives the client area; its origin places the window, from the owner's client
  // area or from the screen.
  QRect client = ToPixels(units, dialogTemplate.x, dialogTemplate.y, dialogTemplate.cx, dialogTemplate.cy);
  QPoint origin = client.topLeft();
  if (WindowRecord* ownerRecord = Find(owner); ownerRecord && ownerRecord->widget) {
    origin += ownerRecord->widget->mapToGlobal(QPoint(0, 0));
  }
  DWORD style = dialogTemplate.style;
  WindowRecord& dialog = CreateDialogWindow(owner, style & ~WS_VISIBLE, dialogTemplate.exStyle,
                                            ProgramText(dialogTemplate.caption), font, client);
  QMargins frame = NominalFrame(dialog);
  dialog.widget->setGeometry(QRect(origin + QPoint(frame.left(), frame.top()), client.size()));
  dialog.normalClient = dialog.widget->geometry();
  dialog.dialogUnits = units;
  dialog.widget->setWindowModality(Qt::ApplicationModal);  // every dialog of the program runs modally
  HWND handle = dialog.handle;

  if (hook) hook(handle, context);
  CREATESTRUCTW create{context,
                       nullptr,
                       nullptr,
                       owner,
                       client.height(),
                       client.width(),
                       origin.y(),
                       origin.x(),
                       static_cast<LONG>(style),
                       dialogTemplate.caption.data(),
                       L"#32770",
                       dialogTemplate.exStyle};
  if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  if (!IsLive(handle)) return nullptr;
  ReportSize(handle);

  const std::vector<QRect> places = PlaceItems(dialogTemplate, texts, font, units);
  for (size_t i = 0; i < dialogTemplate.items.size(); ++i) {
    const res::DialogItem& item = dialogTemplate.items[i];
    WindowRecord* parent = Find(handle);
    if (!parent) return nullptr;
    ControlBlueprint blueprint{item.windowClass, texts[i], item.style, item.exStyle, item.id, places[i], item.iconId};
    CreateControl(parent, blueprint);
  }

  WindowRecord* created = Find(handle);
  NameControlsByTheirLabels(*created);
  LRESULT setFocus = SendMessageW(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(*created)), 0);
  if (!(created = Find(handle))) return nullptr;
  if (setFocus) {
    if (WindowRecord* first = Find(FirstTabStop(*created)); first && first->widget)
      first->widget->setFocus(Qt::TabFocusReason);
  }
  if ((style & WS_VISIBLE) && !IsWindowVisible(handle)) ShowWindow(handle, SW_SHOWNORMAL);
  return handle;
}

void RunModalLoop(HWND window, const std::function<bool()>& stillModal) {
  WindowRecord* record = Find(window);
  if (!record) return;
  QEventLoop loop;
  record->modalLoop = &loop;
  while (IsLive(window) && stillModal()) loop.exec(QEventLoop::DialogExec);
  if ((record = Find(window))) record->modalLoop = nullptr;
}

void EndModalLoop(HWND window) {
  WindowRecord* record = Find(window);
  if (record && record->modalLoop) record->modalLoop->exit(0);
}

QWidget* WidgetOf(HWND window) {
  WindowRecord* record = Find(window);
  return record ? record->widget.data() : nullptr;
}

HWND HandleOf(const QWidget* widget) {
  WindowRecord* record = FindByWidget(widget);
  return record ? record->handle : nullptr;
}

}  // namespace win32
