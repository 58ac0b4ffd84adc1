// The framework's extended controls, as far as the program uses them.
#pragma once

#include "afxwin.h"
#include "afxshellmanager.h"
