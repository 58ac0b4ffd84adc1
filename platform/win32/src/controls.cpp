// The window classes: the dialog and the standard controls, each a Qt widget that speaks the
// platform's messages (class procedures) and tells its parent what the user did (notifications).
#include "controls.h"

#include "accessibility.h"
#include "bridge.h"
#include "painting.h"

#include <invariant_text.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSizeGrip>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QValidator>

#include <algorithm>
#include <optional>

namespace win32::core {
namespace {

#define SS_TYPEMASK 0x1FL
#define SS_CENTER 0x01L
#define SS_RIGHT 0x02L

void NotifyParent(HWND control, WORD code) {
  WindowRecord* record = Find(control);
  if (!record) return;
  SendMessageW(record->parent, WM_COMMAND, MAKEWPARAM(record->id, code), reinterpret_cast<LPARAM>(control));
}

// A single-line edit holds one line: text inserted with line breaks (a paste of several lines)
// keeps only what comes before its first break, so what the edit shows is what it holds.
class OneLineOnly : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int& pos) const override {
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"));
    qsizetype first = input.indexOf(lineBreak);
    if (first < 0) return Acceptable;
    // The cursor sits at the end of what was just inserted; the break and the rest of the
    // insertion go, the text after the cursor stays.
    qsizetype end = std::max<qsizetype>(pos, first + 1);
    input.remove(first, end - first);
    pos = static_cast<int>(first);
    return validate(input, pos) == Invalid ? Invalid : Acceptable;
  }
};

// The control's widget when it is of the kind the class procedure serves; a window whose widget
// is gone, or another kind, gets the default handling.
template <class Widget>
Widget* ControlWidget(HWND hWnd) {
  WindowRecord* record = Find(hWnd);
  return record ? qobject_cast<Widget*>(record->widget.data()) : nullptr;
}

// A trackbar: tells its parent every move with WM_HSCROLL and the code of the move, after the
// position has changed, as the platform's trackbar does.
class TrackbarSlider : public QSlider {
 public:
  explicit TrackbarSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { action_ = action; });
  }
  HWND handle = nullptr;

 protected:
  bool event(QEvent* e) override {
    action_.reset();
    bool wasDragging = isSliderDown();
    int before = value();
    bool handled = QSlider::event(e);
    if (action_) Notify(CodeFor(*action_, before));
    switch (e->type()) {
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) pressed_ = true;
        break;
      case QEvent::MouseButtonRelease:
        if (wasDragging && !isSliderDown()) Notify(TB_THUMBPOSITION);
        if (pressed_ && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
          pressed_ = false;
          Notify(TB_ENDTRACK);
        }
        break;
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(e);
        if (!key->isAutoRepeat() && IsNavigationKey(key->key())) Notify(TB_ENDTRACK);
        break;
      }
      case QEvent::Wheel:
        if (value() != before) Notify(TB_ENDTRACK);
        break;
      default: break;
    }
    return handled;
  }

 private:
  static bool IsNavigationKey(int key) {
    static constexpr int keys[] = {Qt::Key_Left,   Qt::Key_Right,    Qt::Key_Up,   Qt::Key_Down,
                                   Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
    return std::ranges::find(keys, key) != std::end(keys);
  }

  WORD CodeFor(int action, int before) const {
    switch (action) {
      case SliderSingleStepAdd: return TB_LINEDOWN;
      case SliderSingleStepSub: return TB_LINEUP;
      case SliderPageStepAdd: return TB_PAGEDOWN;
      case SliderPageStepSub: return TB_PAGEUP;
      case SliderToMinimum: return TB_TOP;
      case SliderToMaximum: return TB_BOTTOM;
      default: return isSliderDown() ? TB_THUMBTRACK : (value() >= before ? TB_LINEDOWN : TB_LINEUP);
    }
  }

  void Notify(WORD code) {
    WindowRecord* record = Find(handle);
    if (!record) return;
    WORD position = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(value()) : 0;
    SendMessageW(record->parent, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(handle));
  }

  std::optional<int> action_;
  bool pressed_ = false;
};

// A group box's caption sits this far in from the frame's left end, with a gap of its own on
// either side where the frame's line stops; the frame keeps as much room to its right.
constexpr int kCaptionInset = 8;
constexpr int kCaptionGap = 2;

// A group box as the platform draws it: an etched frame whose top line runs through the middle
// of the caption, the caption a little in from the left.
class ClassicGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QFontMetrics metrics(font());
    QString caption = WithoutPrefix(title());
    int captionWidth = caption.isEmpty() ? 0 : metrics.horizontalAdvance(caption) + 2 * kCaptionGap;
    QRect captionRect(kCaptionInset, 0, captionWidth, metrics.height());
    QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
    painter.setClipRegion(QRegion(rect()).subtracted(captionRect));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    painter.setClipping(false);
    if (caption.isEmpty()) return;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(captionRect.adjusted(kCaptionGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     caption);
  }
};

LRESULT CALLBACK DialogClassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) {
    // A dialog closes the way Cancel closes it.
    MarkDefaultReached(hWnd, msg);
    PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hWnd, IDCANCEL)));
    return 0;
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

LRESULT CALLBACK EditClassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* edit = ControlWidget<QLineEdit>(hWnd);
  if (!edit) return DefWindowProcW(hWnd, msg, wParam, lParam);
  switch (msg) {
    case EM_SETSEL: {
      int start = static_cast<int>(wParam);
      int end = static_cast<int>(lParam);
      if (start < 0) {
        edit->deselect();
      } else {
        if (end < 0 || end > edit->text().size()) end = static_cast<int>(edit->text().size());
        edit->setSelection(start, end - start);
      }
      return 0;
    }
    case EM_GETSEL: {
      int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
      int end = edit->hasSelectedText() ? edit->selectionEnd() : start;
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
      return MAKELONG(start, end);
    }
    default: return DefWindowProcW(hWnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK ComboBoxClassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* combo = ControlWidget<QComboBox>(hWnd);
  if (!combo) return DefWindowProcW(hWnd, msg, wParam, lParam);
  switch (msg) {
    case CB_ADDSTRING: {
      bool wasEmpty = combo->count() == 0;
      combo->addItem(ToQString(reinterpret_cast<LPCWSTR>(lParam)));
      if (wasEmpty) combo->setCurrentIndex(-1);  // adding selects nothing
      return combo->count() - 1;
    }
    case CB_GETCOUNT: return combo->count();
    case CB_GETCURSEL: return combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
    case CB_SETCURSEL: {
      int index = static_cast<int>(wParam);
      bool valid = index >= 0 && index < combo->count();
      combo->setCurrentIndex(valid ? index : -1);
      return valid ? index : CB_ERR;
    }
    case CB_GETLBTEXTLEN: {
      int index = static_cast<int>(wParam);
      return index >= 0 && index < combo->count() ? combo->itemText(index).toStdWString().size() : CB_ERR;
    }
    case CB_GETLBTEXT: {
      int index = static_cast<int>(wParam);
      if (index < 0 || index >= combo->count() || !lParam) return CB_ERR;
      std::wstring text = combo->itemText(index).toStdWString();
      std::copy(text.begin(), text.end(), reinterpret_cast<LPWSTR>(lParam));
      reinterpret_cast<LPWSTR>(lParam)[text.size()] = L'\0';
      return static_cast<LRESULT>(text.size());
    }
    case CB_RESETCONTENT: combo->clear(); return 0;
    default: return DefWindowProcW(hWnd, msg, wParam, lParam);
  }
}

void SetTrackbarRange(QSlider& slider, int minimum, int maximum) {
  slider.setRange(minimum, std::max(minimum, maximum));
  slider.setPageStep(std::max(1, (slider.maximum() - slider.minimum()) / 5));  // the platform's default page
}

LRESULT CALLBACK TrackbarClassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* slider = ControlWidget<QSlider>(hWnd);
  if (!slider) return DefWindowProcW(hWnd, msg, wParam, lParam);
  switch (msg) {
    case TBM_GETPOS: return slider->value();
    case TBM_GETRANGEMIN: return slider->minimum();
    case TBM_GETRANGEMAX: return slider->maximum();
    case TBM_SETPOS: slider->setValue(static_cast<int>(lParam)); return 0;
    case TBM_SETRANGEMIN: SetTrackbarRange(*slider, static_cast<int>(lParam), slider->maximum()); return 0;
    case TBM_SETRANGEMAX: SetTrackbarRange(*slider, slider->minimum(), static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
      SetTrackbarRange(*slider, static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
      return 0;
    default: return DefWindowProcW(hWnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK ControlClassProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

QWidget* MakePushButton(HWND handle, QWidget* parent, const ControlBlueprint& blueprint) {
  auto* button = new Bridged<QPushButton>(parent);
  button->setAutoDefault(false);
  button->setDefault((blueprint.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
  QObject::connect(button, &QPushButton::clicked, button, [handle] { NotifyParent(handle, BN_CLICKED); });
  return button;
}

QWidget* MakeGroupBox(HWND, QWidget* parent, const ControlBlueprint&) { return new Bridged<ClassicGroupBox>(parent); }

QWidget* MakeStatic(HWND, QWidget* parent, const ControlBlueprint& blueprint) {
  DWORD type = blueprint.style & SS_TYPEMASK;
  if (type == SS_ICON) {
    auto* label = new Bridged<QLabel>(parent);
    if (HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(blueprint.iconId))) {
      label->setPixmap(IconOf(icon).pixmap(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    }
    return label;
  }
  if (ShowsText(WindowKind::Static, blueprint.style)) {
    auto* label = new Bridged<QLabel>(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Qt::Alignment horizontal = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignTop);
    return label;
  }
  // Frames and rectangles: a black frame is a one-pixel black line around the control.
  auto* frame = new Bridged<QFrame>(parent);
  frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  frame->setLineWidth(1);
  QPalette palette = frame->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  frame->setPalette(palette);
  return frame;
}

QWidget* MakeEdit(HWND, QWidget* parent, const ControlBlueprint& blueprint) {
  auto* edit = new Bridged<QLineEdit>(parent);
  edit->setFrame(blueprint.style & WS_BORDER);
  edit->setValidator(new OneLineOnly(edit));
  if (blueprint.style & ES_READONLY) {
    edit->setReadOnly(true);
    QPalette palette = edit->palette();  // read-only text sits on the dialog's face, as there
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
  }
  return edit;
}

QWidget* MakeComboBox(HWND handle, QWidget* parent, const ControlBlueprint&) {
  auto* combo = new Bridged<QComboBox>(parent);
  combo->setMaxVisibleItems(30);
  QObject::connect(combo, &QComboBox::activated, combo, [handle] { NotifyParent(handle, CBN_SELCHANGE); });
  return combo;
}

QWidget* MakeTrackbar(HWND handle, QWidget* parent, const ControlBlueprint& blueprint) {
  auto* slider = new Bridged<TrackbarSlider>(parent);
  slider->handle = handle;
  slider->setTickPosition(blueprint.style & TBS_NOTICKS ? QSlider::NoTicks
                          : blueprint.style & TBS_BOTH  ? QSlider::TicksBothSides
                                                        : QSlider::TicksBelow);
  SetTrackbarRange(*slider, 0, 100);
  return slider;
}

QWidget* MakeSizeGrip(HWND, QWidget* parent, const ControlBlueprint&) { return new Bridged<QSizeGrip>(parent); }

// Which clicks a control lets through to the window beneath it, as on the platform.
enum class ClicksThrough { None, All, UnlessNotify };

struct KindInfo {
  WindowKind kind;
  std::wstring_view className;  // as the window reports it; a template may spell it in any case
  DWORD styleMask;              // the style bits that tell kinds of one class apart ...
  DWORD styleValue;             // ... and their value for this kind
  WNDPROC classProc;
  QWidget* (*makeWidget)(HWND handle, QWidget* parent, const ControlBlueprint& blueprint);  // null: not a control
  bool takesFocus;  // by the keyboard with WS_TABSTOP, else by a click only
  ClicksThrough clicksThrough;
};

// The kinds of one class come most particular first: a group box is a button of its own type.
const KindInfo kKinds[] = {
    {WindowKind::Dialog, L"#32770", 0, 0, &DialogClassProc, nullptr, false, ClicksThrough::None},
    {WindowKind::GroupBox, L"Button", BS_TYPEMASK, BS_GROUPBOX, &ControlClassProc, &MakeGroupBox, false,
     ClicksThrough::All},
    {WindowKind::PushButton, L"Button", 0, 0, &ControlClassProc, &MakePushButton, true, ClicksThrough::None},
    {WindowKind::Static, L"Static", 0, 0, &ControlClassProc, &MakeStatic, false, ClicksThrough::UnlessNotify},
    {WindowKind::Edit, L"Edit", 0, 0, &EditClassProc, &MakeEdit, true, ClicksThrough::None},
    {WindowKind::ComboBox, L"ComboBox", 0, 0, &ComboBoxClassProc, &MakeComboBox, true, ClicksThrough::None},
    {WindowKind::Trackbar, L"msctls_trackbar32", 0, 0, &TrackbarClassProc, &MakeTrackbar, true, ClicksThrough::None},
    {WindowKind::SizeGrip, L"ScrollBar", SBS_SIZEGRIP, SBS_SIZEGRIP, &ControlClassProc, &MakeSizeGrip, false,
     ClicksThrough::None},
};

const KindInfo& InfoOf(WindowKind kind) { return *std::ranges::find(kKinds, kind, &KindInfo::kind); }

// A class the core does not know (a scroll bar that is no size grip among them) comes out as a
// dialog, which no template item can create.
WindowKind KindOf(std::wstring_view className, DWORD style) {
  auto sameName = [className](const KindInfo& info) { return invariant::SameIgnoringCase(className, info.className); };
  for (const KindInfo& info : kKinds)
    if (sameName(info) && (style & info.styleMask) == info.styleValue) return info.kind;
  return WindowKind::Dialog;
}

Qt::FocusPolicy FocusPolicyOf(WindowKind kind, DWORD style) {
  if (!InfoOf(kind).takesFocus) return Qt::NoFocus;
  return style & WS_TABSTOP ? Qt::StrongFocus : Qt::ClickFocus;
}

bool LetsClicksThrough(WindowKind kind, DWORD style) {
  switch (InfoOf(kind).clicksThrough) {
    case ClicksThrough::All: return true;
    case ClicksThrough::UnlessNotify: return !(style & SS_NOTIFY);
    case ClicksThrough::None: return false;
  }
  return false;
}

}  // namespace

// A static's text as the platform draws it: "&x" marks a mnemonic (not shown here), "&&" is "&".
QString WithoutPrefix(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    else if (text[i] == u'&') continue;
    shown += text[i];
  }
  return shown;
}

bool ShowsText(WindowKind kind, DWORD style) {
  DWORD type = style & SS_TYPEMASK;
  return kind == WindowKind::Static && (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
}

bool IsLeftAlignedText(WindowKind kind, DWORD style) {
  return kind == WindowKind::Static && (style & SS_TYPEMASK) == SS_LEFT;
}

WindowKind KindOfClass(std::wstring_view className, DWORD style) { return KindOf(className, style); }

// A static wraps its text at word boundaries within its rectangle; a push button centres one line
// inside the part its frame and padding leave, as the desktop's style draws it; a group box's
// caption runs along the top, in from both ends of the frame.
bool ShowsWholeText(std::wstring_view className, DWORD style, const QString& text, const QFont& font, QSize size) {
  WindowKind kind = KindOf(className, style);
  QFontMetrics metrics(font);
  if (ShowsText(kind, style)) {
    QString shown = style & SS_NOPREFIX ? text : WithoutPrefix(text);
    QRect needed = metrics.boundingRect(QRect(QPoint(), size), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
    return needed.width() <= size.width() && needed.height() <= size.height();
  }
  QString shown = WithoutPrefix(text);
  if (shown.isEmpty()) return true;
  if (kind == WindowKind::GroupBox) {
    int captionRoom = size.width() - 2 * kCaptionInset - 2 * kCaptionGap;
    return metrics.horizontalAdvance(shown) <= captionRoom && metrics.height() <= size.height();
  }
  if (kind != WindowKind::PushButton) return true;
  QStyleOptionButton option;
  option.rect = QRect(QPoint(), size);
  option.text = shown;
  option.fontMetrics = metrics;
  QRect contents = QApplication::style()->subElementRect(QStyle::SE_PushButtonContents, &option, nullptr);
  return metrics.horizontalAdvance(shown) <= contents.width() && metrics.height() <= contents.height();
}

Qt::WindowFlags TopLevelFlags(const WindowRecord& record) {
  Qt::WindowFlags flags = (record.parent ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
  if ((record.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (record.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (record.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (record.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

WindowRecord& CreateDialogWindow(HWND owner, DWORD style, DWORD exStyle, const std::wstring& caption, const QFont& font,
                                 const QRect& clientRect) {
  InstallAccessibleInterfaces();
  auto made = std::make_unique<WindowRecord>();
  made->kind = WindowKind::Dialog;
  made->className = InfoOf(WindowKind::Dialog).className;
  made->parent = owner;
  made->style = style;
  made->exStyle = exStyle;
  made->proc = made->classProc = InfoOf(WindowKind::Dialog).classProc;
  made->text = caption;
  made->background = GetSysColor(COLOR_BTNFACE);
  WindowRecord& record = Add(std::move(made));

  WindowRecord* ownerRecord = Find(owner);
  auto* widget = new Bridged<QWidget>(ownerRecord ? ownerRecord->widget.data() : nullptr, TopLevelFlags(record));
  TagWidget(widget, record.handle);
  record.widget = widget;
  widget->setFont(font);
  widget->setWindowTitle(ToQString(caption));
  widget->setGeometry(clientRect);
  record.normalClient = clientRect;
  return record;
}

WindowRecord* CreateControl(WindowRecord* parent, const ControlBlueprint& blueprint) {
  WindowKind kind = KindOf(blueprint.className, blueprint.style);
  bool child = blueprint.style & WS_CHILD;
  if (kind == WindowKind::Dialog || (child && (!parent || !parent->widget))) return nullptr;
  InstallAccessibleInterfaces();
  auto made = std::make_unique<WindowRecord>();
  made->kind = kind;
  made->className = InfoOf(kind).className;
  made->parent = parent ? parent->handle : nullptr;
  made->isChild = child;
  made->id = child ? blueprint.id : 0;
  made->style = blueprint.style;
  made->exStyle = blueprint.exStyle;
  made->proc = made->classProc = InfoOf(kind).classProc;
  made->text = std::wstring(blueprint.text);
  WindowRecord& record = Add(std::move(made));

  QWidget* widget = InfoOf(kind).makeWidget(record.handle, child ? parent->widget.data() : nullptr, blueprint);
  TagWidget(widget, record.handle);
  record.widget = widget;
  if (!child) widget->setWindowFlags(TopLevelFlags(record));
  widget->setFocusPolicy(FocusPolicyOf(kind, blueprint.style));
  widget->setAttribute(Qt::WA_TransparentForMouseEvents, LetsClicksThrough(kind, blueprint.style));
  widget->setEnabled(!(blueprint.style & WS_DISABLED));
  ShowControlText(record, ToQString(record.text));
  QRect place = blueprint.rect;
  if (kind == WindowKind::ComboBox)
    place.setHeight(widget->sizeHint().height());  // the template's height is the list's
  if (!child) {
    place = place.marginsRemoved(NominalFrame(record));
    place.setSize(place.size().expandedTo(QSize(0, 0)));
  }
  widget->setGeometry(place);
  record.normalClient = widget->geometry();
  if (child) {
    widget->setVisible(blueprint.style & WS_VISIBLE);
    parent->children.push_back(record.handle);
  } else {
    record.style &= ~WS_VISIBLE;
    if (blueprint.style & WS_VISIBLE) ShowWindow(record.handle, SW_SHOWNORMAL);
  }
  return &record;
}

void ShowControlText(WindowRecord& record, const QString& text) {
  QWidget* widget = record.widget;
  if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(text);
  else if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setTitle(text);
  else if (auto* label = qobject_cast<QLabel*>(widget); label && label->pixmap().isNull())
    label->setText(record.style & SS_NOPREFIX ? text : WithoutPrefix(text));
}

void ApplyStyle(WindowRecord& record, DWORD style) {
  DWORD changed = record.style ^ style;
  record.style = style;
  QWidget* widget = record.widget;
  if (!widget) return;
  if (changed & WS_DISABLED) widget->setEnabled(!(style & WS_DISABLED));
  if (!record.isChild && (changed & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
    Qt::WindowFlags flags = TopLevelFlags(record);
    if (widget->windowFlags() != flags) {
      bool visible = widget->isVisible();
      widget->setWindowFlags(flags);  // hides a shown window
      if (visible) widget->show();
    }
  }
  if (!record.isChild && (changed & WS_THICKFRAME)) ApplyTrackingLimits(record);
  if (changed & WS_VISIBLE) ShowWindow(record.handle, style & WS_VISIBLE ? SW_SHOWNA : SW_HIDE);
}

}  // namespace win32::core
