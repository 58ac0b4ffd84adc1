// What the command line asks of the program before any window exists. The program itself takes
// no arguments; it answers --help, --version and --list-cameras, and lets Qt's own options
// through to QApplication, which takes them out of argv.
#pragma once

#include <string>

namespace afx {

enum class StartAction { OpenWindow, PrintHelp, PrintVersion, ListCameras, RefuseUsage };

struct StartRequest {
  StartAction action = StartAction::OpenWindow;
  std::string problem;  // for RefuseUsage: what was wrong, one line
};

StartRequest ReadCommandLine(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();
// The lines a refused command line prints to standard error.
std::string UsageProblemText(const std::string& problem);

}  // namespace afx
