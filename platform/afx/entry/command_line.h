// What the command line asks of the program before any window exists. The program takes one
// option of its own, --referral NUMBER (the case's number, as a practice's software passes it);
// it answers --help, --version and --list-cameras, and lets Qt's own options through to
// QApplication, which takes them out of argv.
#pragma once

#include <optional>
#include <string>

namespace afx {

// RefuseReferral: the command line is sound, but its referral number cannot name a file, which
// the user must see too when the program was started from another program's window.
enum class StartAction { OpenWindow, PrintHelp, PrintVersion, ListCameras, RefuseUsage, RefuseReferral };

struct StartRequest {
  StartAction action = StartAction::OpenWindow;
  std::string problem;                  // for the refusals: what was wrong, one line
  std::optional<std::string> referral;  // --referral's number, whole UTF-8 text
  // For RefuseReferral: the message box's text, a text of the program's catalogs.
  const wchar_t* referralMessage = nullptr;
};

StartRequest ReadCommandLine(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();
// The lines a refused command line prints to standard error.
std::string UsageProblemText(const std::string& problem);

}  // namespace afx
