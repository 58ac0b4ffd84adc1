// The framework's support for shell list and tree controls.
#pragma once

#include "afxwin.h"

// The program creates one for the life of its main window; no shell control uses it here.
class CShellManager : public CObject {
 public:
  CShellManager() = default;
  ~CShellManager() override = default;
};
