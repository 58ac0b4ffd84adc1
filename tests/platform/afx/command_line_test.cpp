// The command line read before Qt starts: the program's own options, Qt's options let through
// with their values, and everything else refused with the word that was wrong.
#include <command_line.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Feeds argument lists to afx::ReadCommandLine through Read and compares the returned request: the
// action to take, the problem text and, for the second table, the referral number. The first table
// covers the options and their precedence, the second the referral number and the rules for using
// it in a file name. A last test checks the texts built for printing. No window or Qt application
// is needed, since the reader works on plain argument arrays.
struct CommandLineCase {
  std::vector<const char*> arguments;  // after the program's name
  afx::StartAction action;
  std::string problem;
};

afx::StartRequest Read(std::vector<const char*> arguments) {
  // The reader takes the first entry for the program's name, so {"--help"} is passed as
  // {"lentora", "--help"} with a count of 2. Unlike main's argv the array has no null at its end;
  // the count is its only limit.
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
// Among valid options help wins over version, and version over the camera list, whatever their
// order. A wrong word wins over them all: "--help" followed by "-x" is refused. Names must match
// in full, so "--list-camera" and "-platformx" are unknown. A Qt option that takes a value
// swallows the next word unseen, which is why "-qwindowtitle" followed by "--help" opens the
// window.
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

// The optional referral separates a number that was never accepted (nullopt) from one given as an
// empty string, which is kept and reported.
struct ReferralCase {
  std::vector<const char*> arguments;
  afx::StartAction action;
  std::optional<std::string> referral;
  std::string problem;
};

class ReferralOption : public ::testing::TestWithParam<ReferralCase> {};

TEST_P(ReferralOption, TakesANumberThatCanNameAFile) {
  const afx::StartRequest request = Read(GetParam().arguments);
  EXPECT_EQ(request.action, GetParam().action);
  EXPECT_EQ(request.referral, GetParam().referral);
  EXPECT_EQ(request.problem, GetParam().problem);
  // The message pointer is set exactly when the referral is refused, so a caller may use it for
  // that action and must not for the others.
  EXPECT_EQ(request.referralMessage != nullptr, request.action == StartAction::RefuseReferral);
}

// Whether the number can name a file matters only when the window would open: an empty one beside
// "--list-cameras" passes. Usage errors leave no number behind, so giving it twice yields nullopt,
// not "a". A leading dash does not stop "-5" from being the value. In the message control
// characters are written out byte by byte, a tab as \x09 and the two-byte U+0085 as \xC2\x85,
// while text that is not UTF-8 is repeated raw. The last row encodes a surrogate, which UTF-8
// forbids.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferralOption,
    ::testing::Values(
        ReferralCase{{"--referral", "R-4711"}, StartAction::OpenWindow, "R-4711", ""},
        ReferralCase{{"--referral=R 4711"}, StartAction::OpenWindow, "R 4711", ""},
        ReferralCase{{"--referral", "-5"}, StartAction::OpenWindow, "-5", ""},
        ReferralCase{{"-style", "fusion", "--referral", "Müller İ 7"}, StartAction::OpenWindow, "Müller İ 7", ""},
        ReferralCase{{"--referral", "x", "--help"}, StartAction::PrintHelp, "x", ""},
        ReferralCase{{"--referral", "", "--list-cameras"}, StartAction::ListCameras, "", ""},
        ReferralCase{{"--referral"}, StartAction::RefuseUsage, std::nullopt, "option '--referral' needs a value"},
        ReferralCase{{"--referral", "a", "--referral", "b"},
                     StartAction::RefuseUsage,
                     std::nullopt,
                     "option '--referral' is given twice"},
        ReferralCase{{"--referral", ""},
                     StartAction::RefuseReferral,
                     "",
                     "the referral number '' cannot name a file: it is empty"},
        ReferralCase{{"--referral=2024/17"},
                     StartAction::RefuseReferral,
                     "2024/17",
                     "the referral number '2024/17' cannot name a file: it holds a '/', which no file name can hold"},
        ReferralCase{{"--referral", "R\t1"},
                     StartAction::RefuseReferral,
                     "R\t1",
                     "the referral number 'R\\x091' cannot name a file: it holds a control character"},
        ReferralCase{{"--referral", "R\n"},
                     StartAction::RefuseReferral,
                     "R\n",
                     "the referral number 'R\\x0A' cannot name a file: it holds a control character"},
        ReferralCase{{"--referral", "R\xC2\x85"},
                     StartAction::RefuseReferral,
                     "R\xC2\x85",
                     "the referral number 'R\\xC2\\x85' cannot name a file: it holds a control character"},
        ReferralCase{{"--referral", "M\xFCller"},
                     StartAction::RefuseReferral,
                     "M\xFCller",
                     "the referral number 'M\xFCller' cannot name a file: it is not UTF-8 text"},
        ReferralCase{{"--referral", "\xED\xA0\x80"},
                     StartAction::RefuseReferral,
                     "\xED\xA0\x80",
                     "the referral number '\xED\xA0\x80' cannot name a file: it is not UTF-8 text"}));

TEST(CommandLineTexts, NameTheProgramAndItsVersion) {
  // Searching backwards from position 0 can match only at the very start, so this is a test for
  // the prefix.
  EXPECT_EQ(afx::VersionText().rfind("Lentora ", 0), 0u);
  EXPECT_EQ(afx::VersionText().back(), '\n');
  // Only the presence of each option in the help is fixed, so its wording and layout can change
  // freely.
  for (const char* option : {"--help", "--version", "--list-cameras", "--referral NUMBER"})
    EXPECT_NE(afx::HelpText().find(option), std::string::npos) << option;
  // The problem text goes in as the reader words it; the program's name, the hint and both line
  // ends are added around it.
  EXPECT_EQ(afx::UsageProblemText("unknown option '-x'"),
            "lentora: unknown option '-x'\nTry 'lentora --help' for more information.\n");
}

}  // namespace
