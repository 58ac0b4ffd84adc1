// Inside the window core: the dialog manager's keyboard interface.
#pragma once

#include "window_record.h"

#include <QKeyEvent>

namespace win32::core {

// Enter, Esc and Alt+Space inside a dialog, as the platform's dialog manager treats them; true
// when the key was the dialog's.
bool HandleDialogKey(WindowRecord& record, QKeyEvent* event);

// Gives each control of a dialog the name a screen reader announces for it: a push button its own
// text, and an edit, combo box or trackbar the text that labels it on screen (see dialogs.cpp).
// Called once the dialog's controls exist, and again when a label's or a button's text changes.
void NameControlsByTheirLabels(WindowRecord& dialog);

}  // namespace win32::core
