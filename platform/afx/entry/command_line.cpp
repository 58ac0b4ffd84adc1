#include "command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#ifndef LENTORA_VERSION
#error "the build defines LENTORA_VERSION"
#endif

namespace afx {
namespace {

struct QtOption {
  std::string_view name;  // with one leading dash, as Qt documents it
  bool takesValue;
};

// The options QGuiApplication, QApplication and the X11 platform take out of argv themselves.
// Qt also accepts them with two dashes.
constexpr std::array kQtOptions{
    QtOption{"-platform", true},
    QtOption{"-platformpluginpath", true},
    QtOption{"-platformtheme", true},
    QtOption{"-plugin", true},
    QtOption{"-qwindowgeometry", true},
    QtOption{"-qwindowicon", true},
    QtOption{"-qwindowtitle", true},
    QtOption{"-session", true},
    QtOption{"-display", true},
    QtOption{"-geometry", true},
    QtOption{"-name", true},
    QtOption{"-style", true},
    QtOption{"-stylesheet", true},
    QtOption{"-qmljsdebugger", true},
    QtOption{"-reverse", false},
    QtOption{"-widgetcount", false},
    QtOption{"-nograb", false},
    QtOption{"-dograb", false},
};

std::string_view SingleDashed(std::string_view argument) {
  return argument.starts_with("--") ? argument.substr(1) : argument;
}

const QtOption* FindQtOption(std::string_view argument) {
  const std::string_view name = SingleDashed(argument).substr(0, SingleDashed(argument).find('='));
  const auto found =
      std::find_if(kQtOptions.begin(), kQtOptions.end(), [&](const QtOption& option) { return option.name == name; });
  return found == kQtOptions.end() ? nullptr : &*found;
}

StartRequest Refused(std::string problem) { return {StartAction::RefuseUsage, std::move(problem)}; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

StartRequest ReadCommandLine(int argc, const char* const* argv) {
  StartRequest request;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    StartAction asked = StartAction::OpenWindow;
    if (argument == "--help" || argument == "-h") asked = StartAction::PrintHelp;
    else if (argument == "--version") asked = StartAction::PrintVersion;
    else if (argument == "--list-cameras") asked = StartAction::ListCameras;
    else if (const QtOption* qt = FindQtOption(argument)) {
      const bool valueAttached = argument.find('=') != std::string_view::npos;
      if (qt->takesValue && !valueAttached && ++i == argc)
        return Refused("option " + Quoted(argument) + " needs a value");
      continue;
    } else if (argument.starts_with("-")) {
      return Refused("unknown option " + Quoted(argument));
    } else {
      return Refused("unexpected argument " + Quoted(argument) + " (Lentora opens no files)");
    }
    // Asked together, help wins over the version and the version over the camera list.
    if (request.action == StartAction::OpenWindow || asked < request.action) request.action = asked;
  }
  return request;
}

std::string HelpText() {
  return "Usage: lentora [OPTION]\n"
         "Shows a webcam's live picture; \"Capture Image\" writes a series of JPEG stills named\n"
         "after the output folder, the referral number and each picture's position.\n"
         "\n"
         "  --list-cameras  print what Lentora sees of each camera (formats, sizes, rates,\n"
         "                  picture controls) and exit; needs no display\n"
         "  -h, --help      print this help and exit\n"
         "      --version   print the version and exit\n"
         "\n"
         "Qt's own options, such as -platform, -display and -style, are accepted.\n"
         "Settings are kept in $XDG_CONFIG_HOME/kestrum/lentora.conf (default ~/.config).\n"
         "See lentora(1) for the environment variables, among them the built-in test cameras.\n";
}

std::string VersionText() { return "Lentora " LENTORA_VERSION "\n"; }

std::string UsageProblemText(const std::string& problem) {
  return "lentora: " + problem + "\nTry 'lentora --help' for more information.\n";
}

}  // namespace afx
