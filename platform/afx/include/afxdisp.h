// The framework's control-container support.
#pragma once

#include "afxwin.h"

// Nothing to prepare here: the window core hosts no embedded controls, and the call stays so
// that start-up reads as it always has.
void AFXAPI AfxEnableControlContainer();
