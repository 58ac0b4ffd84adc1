// Where the entry point hands over to the framework: the application object's start, run and end.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The program's own options, each a name (without its dashes) and its value, in the order the
// command line gave them; CWinApp::ParseCommandLine hands them to the application.
using ProgramOptions = std::vector<std::pair<std::wstring, std::wstring>>;

int AfxWinMain(ProgramOptions options);
