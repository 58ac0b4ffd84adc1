// Inside the window core: device contexts, icons and the state of painting.
#pragma once

#include <windows.h>

#include <QIcon>

namespace win32::core {

void FillClientArea(HDC dc, HWND window, COLORREF color);
bool IsPainting();  // a paint event of ours is running on this thread

QIcon IconOf(HICON icon);
QIcon WindowIcon(HICON bigIcon, HICON smallIcon);

}  // namespace win32::core
