// Inside the window core: the window classes (dialog and standard controls), their widgets and
// their class procedures.
#pragma once

#include "window_record.h"

#include <string_view>

namespace win32::core {

struct ControlBlueprint {
  std::wstring_view className;
  std::wstring_view text;
  DWORD style;
  DWORD exStyle;
  int id;
  QRect rect;  // pixels, in the parent's client coordinates
  int iconId;  // a static icon's resource, else 0
};

// Makes a window of a known class: a child of parent when the style has WS_CHILD, else a
// top-level window owned by parent (which may then be null). Null for a class the core does not
// know.
WindowRecord* CreateControl(WindowRecord* parent, const ControlBlueprint& blueprint);

// Makes a top-level dialog window (hidden, client area clientRect in screen coordinates).
WindowRecord& CreateDialogWindow(HWND owner, DWORD style, DWORD exStyle, const std::wstring& caption, const QFont& font,
                                 const QRect& clientRect);

// A static's or button's text as shown: "&x" marks a mnemonic (the "&" is not shown), "&&" is "&".
QString WithoutPrefix(const QString& text);

// Whether a window of this kind and style is a static that shows text (not an icon or a frame).
bool ShowsText(WindowKind kind, DWORD style);

// Whether it is a static whose text starts at its left edge.
bool IsLeftAlignedText(WindowKind kind, DWORD style);

// The kind of window that the class className makes with this style; a dialog for a class the
// core does not know.
WindowKind KindOfClass(std::wstring_view className, DWORD style);

// Whether a control of the class className with this style, at this size in pixels, shows the
// whole of its text (a static's, a button's, a group box's caption) when drawn in font.
bool ShowsWholeText(std::wstring_view className, DWORD style, const QString& text, const QFont& font, QSize size);

// Shows a static's, a button's or a group box's text the way its class draws it.
void ShowControlText(WindowRecord& record, const QString& text);

// A new style for a window: visibility, enabling and, for a top-level window, its frame and
// buttons follow.
void ApplyStyle(WindowRecord& record, DWORD style);

// The Qt window flags a top-level window's style asks for.
Qt::WindowFlags TopLevelFlags(const WindowRecord& record);

}  // namespace win32::core
