// The framework headers the program's window code is written against.
#pragma once

#include <afxwin.h>          // core components
#include <afxdisp.h>         // control-container support
#include <afxcmn.h>          // common controls
#include <afxcontrolbars.h>  // shell manager
#include <afxdialogex.h>
