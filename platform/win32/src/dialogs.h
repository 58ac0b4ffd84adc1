// Inside the window core: the dialog manager's keyboard interface.
#pragma once

#include "window_record.h"

#include <QKeyEvent>

namespace win32::core {

// Enter, Esc and Alt+Space inside a dialog, as the platform's dialog manager treats them; true
// when the key was the dialog's.
bool HandleDialogKey(WindowRecord& record, QKeyEvent* event);

}  // namespace win32::core
