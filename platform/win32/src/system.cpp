// System metrics and colours, icons from the program's resources, common controls, rectangles and
// message boxes.
#include "painting.h"
#include "window_record.h"

#include <invariant_text.h>
#include <program_text.h>
#include <resource_table.h>
#include <test_hooks.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <map>
#include <mutex>

// What an HICON points to. LoadIconW creates these and keeps them, so callers only borrow the
// handle.
struct HICON__ {
  QIcon icon;
};

namespace win32::core {
namespace {

// The type is compared as well as the id, because entries of other types share the table and may
// have the same number. Null without a table or a match.
const res::DataResource* FindIconResource(int id) {
  const res::ResourceTable* table = res::ProgramResources();
  if (!table) return nullptr;
  auto found = std::ranges::find_if(table->data, [id](const res::DataResource& r) {
    return r.id == id && invariant::SameIgnoringCase(r.type, L"ICON");
  });
  return found != table->data.end() ? &*found : nullptr;
}

bool IsPng(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length is tested first, since the comparison reads eight bytes whatever the span holds.
  return bytes.size() >= std::size(kSignature) &&
         std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

// Every image of the icon file (an .ico with several sizes, or a single picture such as a PNG),
// so that each size is drawn from its own picture. A PNG goes straight to Qt's own reader: telling
// the format from the content would first load every image format plugin (GIF, ICO, JPEG, ...)
// to ask each whether it knows the bytes, which costs the window's start a few milliseconds.
QIcon DecodeIcon(std::span<const std::uint8_t> bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  // The buffer reads from data without owning it, so data must be declared first and outlive both
  // buffer and reader.
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (IsPng(bytes)) {
    reader.setFormat("png");
    // Without this the reader could still probe other formats, despite the one just set.
    reader.setAutoDetectImageFormat(false);
  } else {
    reader.setDecideFormatFromContent(true);
  }
  QIcon icon;
  // Reads before it jumps, so a file with a single picture still yields that one. A picture that
  // fails to decode is skipped; if none decodes the icon stays null, which LoadIconW treats as
  // failure.
  do {
    QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  return icon;
}

// Guards g_messageBoxHandler, which is replaced and copied under it but never called under it.
std::mutex g_messageBoxMutex;
testing::MessageBoxHandler g_messageBoxHandler;

QMessageBox::Icon BoxIcon(UINT type) {
  // Keeps only the icon bits: MB_OKCANCEL | MB_ICONWARNING is 0x31, which leaves 0x30, the
  // warning. Other icon values, the question mark among them, show no icon.
  switch (type & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The palette is asked only when a widget application exists; before that, or under a plain core
// application, the caller's fallback stands in.
QColor PaletteColor(QPalette::ColorRole role, QColor fallback) {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::palette().color(role) : fallback;
}

}  // namespace

QIcon IconOf(HICON icon) { return icon ? icon->icon : QIcon(); }

// Collects the pictures of both icons into one, size by size, so that Qt can pick the nearest for
// each use. Null handles are skipped; two of them give a null icon.
QIcon WindowIcon(HICON bigIcon, HICON smallIcon) {
  QIcon combined;
  for (HICON icon : {bigIcon, smallIcon}) {
    if (!icon) continue;
    for (QSize size : icon->icon.availableSizes()) combined.addPixmap(icon->icon.pixmap(size));
  }
  return combined;
}

}  // namespace win32::core

using namespace win32::core;

HICON LoadIconW(HINSTANCE, LPCWSTR lpIconName) {
  if (!IS_INTRESOURCE(lpIconName)) return nullptr;
  // The map holds pointers, so a handle stays valid while further icons are added. Only successes
  // are stored: a failed load is tried again at the next call.
  static std::map<int, std::unique_ptr<HICON__>> loaded;  // icons are shared and never freed
  int id = LOWORD(lpIconName);
  if (auto found = loaded.find(id); found != loaded.end()) return found->second.get();
  const win32::res::DataResource* resource = FindIconResource(id);
  if (!resource) return nullptr;
  QIcon icon = DecodeIcon(resource->bytes);
  if (icon.isNull()) return nullptr;
  auto& slot = loaded[id];
  slot = std::make_unique<HICON__>(HICON__{icon});
  return slot.get();
}

int GetSystemMetrics(int nIndex) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      QScreen* screen = app ? QGuiApplication::primaryScreen() : nullptr;
      if (!screen) return 0;
      return nIndex == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    case SM_CXVSCROLL:
    // The style's own width keeps layout in step with the scroll bars Qt draws; 17 serves when
    // there is no application to ask.
    case SM_CYHSCROLL: return app ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 17;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CYCAPTION: return 23;
    default: return 0;
  }
}

DWORD GetSysColor(int nIndex) {
  switch (nIndex) {
    case COLOR_BTNFACE: return ToCOLORREF(PaletteColor(QPalette::Button, QColor(240, 240, 240)));
    case COLOR_BTNTEXT: return ToCOLORREF(PaletteColor(QPalette::ButtonText, Qt::black));
    case COLOR_WINDOW: return ToCOLORREF(PaletteColor(QPalette::Base, Qt::white));
    case COLOR_WINDOWTEXT: return ToCOLORREF(PaletteColor(QPalette::Text, Qt::black));
    default: return 0;
  }
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // The common control classes are always there; the call only checks its record.
  return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX);
}

// Right and bottom lie outside the rectangle, so equal edges already make it empty, as do reversed
// ones. Null counts as empty.
BOOL IsRectEmpty(const RECT* lprc) { return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top; }

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
  if (!lprcDst || !lprcSrc1 || !lprcSrc2) return FALSE;
  // Worked out in a local, so the destination may be one of the sources. (0,0,10,10) and
  // (5,5,20,20) give (5,5,10,10); rectangles that only touch give an empty result.
  RECT result{std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
              std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
  if (IsRectEmpty(&result)) {
    *lprcDst = RECT{0, 0, 0, 0};  // an empty intersection is all zeros, as callers test
    return FALSE;
  }
  *lprcDst = result;
  return TRUE;
}

// The product is formed in 64 bits, where two ints cannot overflow. MulDiv(-7, 1, 2) has magnitude
// (7 + 1) / 2 = 4 and gives -4. A zero denominator or a result outside int gives -1, which a
// caller cannot tell from a true -1.
int MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  long long product = static_cast<long long>(nNumber) * nNumerator;
  // Rounded half away from zero, as the platform does.
  long long half = std::abs(static_cast<long long>(nDenominator)) / 2;
  bool negative = (product < 0) != (nDenominator < 0);
  long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(nDenominator));
  long long result = negative ? -magnitude : magnitude;
  return result > INT32_MAX || result < INT32_MIN ? -1 : static_cast<int>(result);
}

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  win32::testing::MessageBoxHandler handler;
  {
    std::lock_guard lock(g_messageBoxMutex);
    // Copied so that the lock is free during the call: a handler may then show another box or
    // replace itself without deadlock.
    handler = g_messageBoxHandler;
  }
  // Translated before the handler is asked, so a test sees the text a user would. A null text
  // becomes empty, a null caption the translated "Error".
  std::wstring text = win32::ProgramMessage(lpText ? lpText : L"");
  std::wstring caption = win32::ProgramText(lpCaption ? lpCaption : N_(L"Error"));
  if (handler) {
    int answer = handler({hWnd, text, caption, uType});
    // A handler that returns 0 has no preference and counts as OK.
    return answer ? answer : IDOK;
  }
  // No box can be shown without a widget application; 0 reports the failure.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
  // An unknown or null handle finds no record, and the box then opens without a parent.
  WindowRecord* owner = Find(hWnd);
  QMessageBox box(BoxIcon(uType), ToQString(caption), ToQString(text), QMessageBox::Ok,
                  owner ? owner->widget.data() : nullptr);
  // The label comes from the program's catalog, so it matches the language of the text even where
  // Qt has no translation loaded.
  if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setText(ToQString(win32::ProgramText(N_(L"OK"))));
  box.exec();
  return IDOK;
}

namespace win32::testing {

// An empty handler brings the real box back.
void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(g_messageBoxMutex);
  g_messageBoxHandler = std::move(handler);
}

}  // namespace win32::testing
