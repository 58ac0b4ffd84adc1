// The command line, read before any window exists, from any arguments (NUL-separated in the
// input): the answer is the same each time, a refusal says what was wrong (quoting the argument
// as it was given), the lines printed for it carry that and name the program, and a window is
// opened only for a referral number that can name a file.
#include "command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
void Require(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"lentora"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);

  const afx::StartRequest first = afx::ReadCommandLine(static_cast<int>(arguments.size()), argv.data());
  const afx::StartRequest second = afx::ReadCommandLine(static_cast<int>(arguments.size()), argv.data());
  Require(first.action == second.action && first.problem == second.problem && first.referral == second.referral);
  const bool refused =
      first.action == afx::StartAction::RefuseUsage || first.action == afx::StartAction::RefuseReferral;
  if (refused) {
    Require(!first.problem.empty());
    const std::string printed = afx::UsageProblemText(first.problem);
    Require(printed.find(first.problem) != std::string::npos && printed.find("lentora") != std::string::npos);
  } else {
    Require(first.problem.empty());
  }
  Require((first.action == afx::StartAction::RefuseReferral) == (first.referralMessage != nullptr));
  // A window opened for a case has a number that can name a file.
  if (first.action == afx::StartAction::OpenWindow && first.referral) {
    const std::string& number = *first.referral;
    Require(!number.empty() && number.find('/') == std::string::npos);
    for (char c : number) Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  return 0;
}
