// The command line read before Qt starts: the program's own options, Qt's options let through
// with their values, and everything else refused with the word that was wrong.
#include <command_line.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CommandLineCase {
  std::vector<const char*> arguments;  // after the program's name
  afx::StartAction action;
  std::string problem;
};

afx::StartRequest Read(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "lentora");
  return afx::ReadCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AsksForTheRightStart) {
  const afx::StartRequest request = Read(GetParam().arguments);
  EXPECT_EQ(request.action, GetParam().action);
  EXPECT_EQ(request.problem, GetParam().problem);
}

using afx::StartAction;
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(CommandLineCase{{}, StartAction::OpenWindow, ""},
                      CommandLineCase{{"--help"}, StartAction::PrintHelp, ""},
                      CommandLineCase{{"-h"}, StartAction::PrintHelp, ""},
                      CommandLineCase{{"--version"}, StartAction::PrintVersion, ""},
                      CommandLineCase{{"--list-cameras"}, StartAction::ListCameras, ""},
                      CommandLineCase{{"--list-cameras", "--version"}, StartAction::PrintVersion, ""},
                      CommandLineCase{{"--version", "--help"}, StartAction::PrintHelp, ""},
                      // Qt's options, in each form Qt takes, with their values skipped.
                      CommandLineCase{{"-platform", "xcb", "-reverse"}, StartAction::OpenWindow, ""},
                      CommandLineCase{{"--style", "fusion"}, StartAction::OpenWindow, ""},
                      CommandLineCase{{"-style=fusion", "-display", ":1"}, StartAction::OpenWindow, ""},
                      CommandLineCase{{"-qwindowgeometry", "640x480+0+0", "--help"}, StartAction::PrintHelp, ""},
                      // A value that looks like an option is still the value.
                      CommandLineCase{{"-qwindowtitle", "--help"}, StartAction::OpenWindow, ""},
                      CommandLineCase{{"--bogus"}, StartAction::RefuseUsage, "unknown option '--bogus'"},
                      CommandLineCase{{"--help", "-x"}, StartAction::RefuseUsage, "unknown option '-x'"},
                      CommandLineCase{{"-"}, StartAction::RefuseUsage, "unknown option '-'"},
                      CommandLineCase{{"--list-camera"}, StartAction::RefuseUsage, "unknown option '--list-camera'"},
                      CommandLineCase{{"-platformx"}, StartAction::RefuseUsage, "unknown option '-platformx'"},
                      CommandLineCase{{"-style"}, StartAction::RefuseUsage, "option '-style' needs a value"},
                      CommandLineCase{{"picture.jpg"},
                                      StartAction::RefuseUsage,
                                      "unexpected argument 'picture.jpg' (Lentora opens no files)"}));

TEST(CommandLineTexts, NameTheProgramAndItsVersion) {
  EXPECT_EQ(afx::VersionText().rfind("Lentora ", 0), 0u);
  EXPECT_EQ(afx::VersionText().back(), '\n');
  for (const char* option : {"--help", "--version", "--list-cameras"})
    EXPECT_NE(afx::HelpText().find(option), std::string::npos) << option;
  EXPECT_EQ(afx::UsageProblemText("unknown option '-x'"),
            "lentora: unknown option '-x'\nTry 'lentora --help' for more information.\n");
}

}  // namespace
