// Inside the framework: the names the application object derives from the executable.
#pragma once

#include <afxwin.h>

#include <string>

struct CWinApp::Names {
  std::wstring exeName;
  std::wstring appName;
  std::wstring registryKey;
  std::wstring profileName;
};

namespace afx {

// The executable's file name without its extension.
std::wstring ExecutableName();

}  // namespace afx
