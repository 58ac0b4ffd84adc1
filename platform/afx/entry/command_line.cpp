/*
 * Turns argv into one StartRequest and supplies the texts printed for help, version and refused
 * usage. ReadCommandLine walks the arguments once, and the first one that is misused or unknown
 * ends the walk with a refusal. Qt's options are recognised only so that they and their values can
 * be stepped over, since argv itself is left unchanged. The referral number is judged after the
 * walk, and only if a window would open. Nothing here prints or keeps state between calls.
 */
#include "command_line.h"

#include <program_text.h>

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

// Drops just one of two leading dashes, so "--style" and "-style" both compare as "-style", the
// form the table uses.
std::string_view SingleDashed(std::string_view argument) {
  return argument.starts_with("--") ? argument.substr(1) : argument;
}

// The name ends at the first '=', so "--style=fusion" is looked up as "-style"; without an '=',
// find gives npos and substr keeps the whole argument. The pointer returned is into the constant
// table and stays valid.
const QtOption* FindQtOption(std::string_view argument) {
  const std::string_view name = SingleDashed(argument).substr(0, SingleDashed(argument).find('='));
  const auto found =
      std::find_if(kQtOptions.begin(), kQtOptions.end(), [&](const QtOption& option) { return option.name == name; });
  return found == kQtOptions.end() ? nullptr : &*found;
}

// Builds a fresh request, so an action or referral number read earlier on the line is dropped.
StartRequest Refused(std::string problem) { return {StartAction::RefuseUsage, std::move(problem)}; }

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Whether the bytes are whole UTF-8 characters (no overlong forms, surrogates or values beyond
// U+10FFFF), so that the file is named with exactly the characters that were passed.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // C0 and C1 could only begin overlong forms, and F5 upwards only values past U+10FFFF, so they
    // get length 0 like a stray continuation byte.
    const int length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || at + length > text.size()) return false;
    // The mask strips the length bits from the lead byte: for C3 A9, 0xC3 & 0x1F is 3, and the
    // loop makes it 3 << 6 | 0x29, which is U+00E9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // Indexed by length, the least value that needs that many bytes. E0 80 80 passes the lead and
    // continuation checks but decodes to 0, below 0x800, and is refused as overlong.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// A control character, C0 or C1, in UTF-8: no file name should hold one, and the pictures of the
// case could not be found by typing their name.
bool StartsC1Control(std::string_view text, std::size_t at) {
  // C1 controls, U+0080 to U+009F, are encoded as C2 followed by 80 to 9F. The bounds test comes
  // first because the second byte is read as well.
  if (at + 1 >= text.size() || static_cast<unsigned char>(text[at]) != 0xC2) return false;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  return next >= 0x80 && next <= 0x9F;
}

// Testing byte by byte is enough in valid UTF-8: bytes below 0x20 and 0x7F are whole characters
// there, and C2 is always a lead byte.
bool HoldsControlCharacter(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F || StartsC1Control(text, at)) return true;
  }
  return false;
}

// One fault told twice: problem completes the line for the terminal, message is the whole text for
// the box.
struct ReferralFault {
  const char* problem;
  const wchar_t* message;
};

// Why no picture could be named after the number, or nothing when one can. The pictures are
// "<folder><number> - <n>.jpg", so the number is a file name's first part.
std::optional<ReferralFault> ReferralFaultOf(std::string_view number) {
  if (number.empty())
    return ReferralFault{"it is empty", N_(L"Lentora was not started: the referral number it was given is empty.")};
  if (number.find('/') != std::string_view::npos)
    return ReferralFault{"it holds a '/', which no file name can hold",
                         N_(L"Lentora was not started: the referral number it was given holds a \"/\", which no "
                            L"file name can hold.")};
  // Checked before the control characters, whose test reads the bytes as UTF-8.
  if (!IsUtf8(number))
    return ReferralFault{"it is not UTF-8 text",
                         N_(L"Lentora was not started: the referral number it was given is not UTF-8 text.")};
  if (HoldsControlCharacter(number))
    return ReferralFault{"it holds a control character",
                         N_(L"Lentora was not started: the referral number it was given holds a control character.")};
  return std::nullopt;
}

std::string Escaped(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// Quoted for a terminal, with control characters (C0 and C1) written as their bytes' codes, so
// that the line shows what was passed rather than acting on the terminal.
std::string Shown(std::string_view text) {
  std::string shown = "'";
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A C1 control takes two bytes, so the index moves on here as well as in the loop: C2 85 is
    // shown as \xC2\x85.
    if (StartsC1Control(text, at)) shown += Escaped(byte) + Escaped(static_cast<unsigned char>(text[++at]));
    else if (byte < 0x20 || byte == 0x7F) shown += Escaped(byte);
    else shown += text[at];
  }
  return shown + "'";
}

}  // namespace

StartRequest ReadCommandLine(int argc, const char* const* argv) {
  StartRequest request;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // An argument that asks for no action leaves the loop body by continue or return, so the
    // comparison at the end sees only help, version or the camera list, and their order in
    // StartAction decides which wins.
    StartAction asked = StartAction::OpenWindow;
    if (argument == "--help" || argument == "-h") asked = StartAction::PrintHelp;
    else if (argument == "--version") asked = StartAction::PrintVersion;
    else if (argument == "--list-cameras") asked = StartAction::ListCameras;
    else if (argument == "--referral" || argument.starts_with("--referral=")) {
      const bool valueAttached = argument.starts_with("--referral=");
      // The increment steps onto the value, which is taken whatever it looks like: after
      // "--referral", even "--help" is the number.
      if (!valueAttached && ++i == argc) return Refused("option '--referral' needs a value");
      if (request.referral) return Refused("option '--referral' is given twice");
      // "--referral=" stores an empty string, not an absent one, so it is later refused as empty.
      request.referral = valueAttached ? argument.substr(std::string_view("--referral=").size()) : argv[i];
      continue;
    } else if (const QtOption* qt = FindQtOption(argument)) {
      const bool valueAttached = argument.find('=') != std::string_view::npos;
      // A separate value is skipped here, or the next round would refuse it as an unexpected
      // argument. Options without a value leave the index alone.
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
  // With --help, --version or --list-cameras the number goes unused, so a bad one does not stop
  // the answer.
  if (request.action == StartAction::OpenWindow && request.referral) {
    if (const auto fault = ReferralFaultOf(*request.referral)) {
      request.action = StartAction::RefuseReferral;
      // The number is escaped by Shown because it may be refused for the very control characters
      // it holds.
      request.problem = "the referral number " + Shown(*request.referral) + " cannot name a file: " + fault->problem;
      request.referralMessage = fault->message;
    }
  }
  return request;
}

std::string HelpText() {
  return "Usage: lentora [OPTION]\n"
         "Shows a webcam's live picture; \"Capture Image\" writes a series of JPEG stills named\n"
         "after the output folder, the referral number and each picture's position.\n"
         "\n"
         "      --referral NUMBER  start with NUMBER in the referral box instead of the\n"
         "                      stored number, as a practice's software starts Lentora for\n"
         "                      a case; the form is stored at the close as usual. A NUMBER\n"
         "                      that cannot name a file (empty, or with a '/' or a control\n"
         "                      character) is refused with exit status 2\n"
         "      --list-cameras  print what Lentora sees of each camera (formats, sizes,\n"
         "                      rates, picture controls) and exit; needs no display\n"
         "  -h, --help          print this help and exit\n"
         "      --version       print the version and exit\n"
         "\n"
         "Qt's own options, such as -platform, -display and -style, are accepted.\n"
         "Settings are kept in $XDG_CONFIG_HOME/kestrum/lentora.conf (default ~/.config).\n"
         "See lentora(1) for the environment variables, among them the built-in test cameras.\n";
}

// The version is joined on at compile time, so LENTORA_VERSION must be a string literal.
std::string VersionText() { return "Lentora " LENTORA_VERSION "\n"; }

std::string UsageProblemText(const std::string& problem) {
  return "lentora: " + problem + "\nTry 'lentora --help' for more information.\n";
}

}  // namespace afx
