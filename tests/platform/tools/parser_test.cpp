// The resource tool's reading of scripts: the style each statement ends up with, the dialog
// header, strings and symbols, data files, and the errors for what it does not understand.
#include "parser.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using ::testing::HasSubstr;

// Feeds small resource scripts to rc::ParseScriptText and compares the rc::Script it returns, or
// the message of the rc::ScriptError it throws. The tests go in through Parse: ParseControl wraps
// one control line in a dialog, and ErrorOf turns the exception into text, so the two tables need
// to hold just a script or line and the expected outcome. Included headers and data files are
// looked up from the base folder, so tests that need them write them into a ScratchDir before
// parsing.
rc::Script Parse(const std::string& text, const std::filesystem::path& base = ".") {
  return rc::ParseScriptText(text, base);
}

// The one control of a dialog made of the given control line.
rc::Control ParseControl(const std::string& line) {
  rc::Script script = Parse("1 DIALOGEX 0, 0, 10, 10\nBEGIN\n" + line + "\nEND\n");
  EXPECT_EQ(script.dialogs.size(), 1u);
  // These expectations do not stop the function when they fail, and ASSERT cannot be used in one
  // that returns a value. at(0) then throws, which gtest reports as a failure, where [0] would
  // read past the end.
  EXPECT_EQ(script.dialogs.at(0).controls.size(), 1u);
  return script.dialogs.at(0).controls.at(0);
}

// A folder of its own for one test (ctest runs tests in parallel), removed afterwards.
struct ScratchDir {
  // The process id keeps two test processes apart, and the name does the same for tests within one
  // process.
  explicit ScratchDir(const std::string& name)
      : path(std::filesystem::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Catches just the parser's own error type; another exception passes through and fails the test
// under its own name.
std::string ErrorOf(const std::string& text, const std::filesystem::path& base = ".") {
  try {
    Parse(text, base);
  } catch (const rc::ScriptError& error) {
    return error.what();
  }
  // Matches none of the expected messages, so a script that is wrongly accepted fails and shows
  // this text.
  return "(no error)";
}

// The bits the tables expect on a control unless its line says NOT WS_VISIBLE; those cases spell
// out WS_CHILD alone.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The style is the complete value, compared for equality, so a surplus bit fails a case just as a
// missing one does.
struct StyleCase {
  const char* line;
  const wchar_t* windowClass;
  DWORD style;
};

class RcControlStyle : public ::testing::TestWithParam<StyleCase> {};

TEST_P(RcControlStyle, IsWhatTheStatementImplies) {
  const StyleCase& c = GetParam();
  rc::Control control = ParseControl(c.line);
  EXPECT_EQ(control.windowClass, c.windowClass);
  // The values are repeated in hex because gtest prints a DWORD in decimal, where single style
  // bits are hard to make out.
  EXPECT_EQ(control.style, c.style) << std::hex << "got 0x" << control.style << " want 0x" << c.style;
}

// Given styles are added to what most statements imply, and NOT takes a bit away: EDITTEXT keeps
// WS_BORDER and WS_TABSTOP beside ES_READONLY. COMBOBOX differs, as its implied styles hold only
// when the line gives none: 0x2 | WS_VSCROLL loses both the 0x1 and WS_TABSTOP, so a line that
// wants the tab stop must name it. The class names Static and Button come out in capitals, quoted
// or not, while msctls_trackbar32 and x stay as written.
INSTANTIATE_TEST_SUITE_P(
    Statements, RcControlStyle,
    ::testing::Values(
        StyleCase{R"(LTEXT "a", 1, 0, 0, 9, 9)", L"STATIC", kChild | SS_LEFT | WS_GROUP},
        StyleCase{R"(LTEXT "a", 1, 0, 0, 9, 9, SS_NOPREFIX)", L"STATIC", kChild | WS_GROUP | SS_NOPREFIX},
        StyleCase{R"(LTEXT "a", 1, 0, 0, 9, 9, NOT WS_GROUP)", L"STATIC", kChild},
        StyleCase{R"(PUSHBUTTON "a", 1, 0, 0, 9, 9)", L"BUTTON", kChild | BS_PUSHBUTTON | WS_TABSTOP},
        StyleCase{R"(PUSHBUTTON "a", 1, 0, 0, 9, 9, NOT WS_TABSTOP)", L"BUTTON", kChild},
        StyleCase{R"(DEFPUSHBUTTON "OK", 1, 0, 0, 9, 9, WS_GROUP)", L"BUTTON",
                  kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
        StyleCase{R"(GROUPBOX "g", 1, 0, 0, 9, 9)", L"BUTTON", kChild | BS_GROUPBOX},
        StyleCase{R"(GROUPBOX "", 1, 0, 0, 9, 9, NOT WS_VISIBLE)", L"BUTTON", WS_CHILD | BS_GROUPBOX},
        StyleCase{R"(EDITTEXT 1, 0, 0, 9, 9)", L"EDIT", kChild | WS_BORDER | WS_TABSTOP},
        StyleCase{R"(EDITTEXT 1, 0, 0, 9, 9, ES_AUTOHSCROLL | ES_READONLY)", L"EDIT",
                  kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY},
        StyleCase{R"(EDITTEXT 1, 0, 0, 9, 9, ES_AUTOHSCROLL | NOT WS_BORDER)", L"EDIT",
                  kChild | WS_TABSTOP | ES_AUTOHSCROLL},
        // A combo box's implied CBS_SIMPLE (1) must not turn a drop-down (2) into a list (3).
        StyleCase{R"(COMBOBOX 1, 0, 0, 9, 9)", L"COMBOBOX", kChild | 0x1 | WS_TABSTOP},
        StyleCase{R"(COMBOBOX 1, 0, 0, 9, 9, 0x2 | WS_VSCROLL)", L"COMBOBOX", kChild | 0x2 | WS_VSCROLL},
        StyleCase{R"(COMBOBOX 1, 0, 0, 9, 9, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP)", L"COMBOBOX",
                  kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
        StyleCase{R"(ICON 5, -1, 1, 2)", L"STATIC", kChild | SS_ICON},
        StyleCase{R"(CONTROL "", 1, "msctls_trackbar32", TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, 0, 0, 9, 9)",
                  L"msctls_trackbar32", kChild | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP},
        StyleCase{R"(CONTROL "", 1, "Static", SS_BLACKFRAME, 0, 0, 9, 9)", L"STATIC", kChild | SS_BLACKFRAME},
        StyleCase{R"(CONTROL "", 1, Button, 7, 0, 0, 9, 9)", L"BUTTON", kChild | BS_GROUPBOX},
        // NOT and | apply left to right.
        StyleCase{R"(CONTROL "", 1, "x", NOT WS_VISIBLE | WS_VISIBLE, 0, 0, 9, 9)", L"x", kChild},
        StyleCase{R"(CONTROL "", 1, "x", WS_VISIBLE | NOT WS_VISIBLE, 0, 0, 9, 9)", L"x", WS_CHILD},
        StyleCase{R"(CONTROL "", 1, "x", (WS_BORDER | 0x10) | 4L, 0, 0, 9, 9)", L"x",
                  kChild | WS_BORDER | 0x10 | 0x4}));

TEST(RcControlLine, ReadsTextIdPlaceAndExtendedStyle) {
  rc::Control control = ParseControl(R"(CONTROL "Hi", 1234, "Static", 0, -3, 4, 50, 60, WS_EX_APPWINDOW)");
  // The expected value starts with id, class and text, whereas the CONTROL line starts with text,
  // id and class. The line's style 0 adds nothing, so kChild is what remains.
  EXPECT_EQ(control, (rc::Control{1234, L"STATIC", L"Hi", 0, -3, 4, 50, 60, kChild, WS_EX_APPWINDOW}));

  rc::Control icon = ParseControl("ICON 133, IDC_STATIC, 14, 14, 21, 20");
  // The 133 lands in the fourth field, which is 0 for the text control above. The text stays empty
  // and IDC_STATIC becomes -1.
  EXPECT_EQ(icon, (rc::Control{-1, L"STATIC", L"", 133, 14, 14, 21, 20, kChild | SS_ICON, 0}));

  rc::Control edit = ParseControl("EDITTEXT 7, 1, 2, 3, 4, ES_READONLY, WS_EX_APPWINDOW");
  EXPECT_EQ(edit.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
}

TEST(RcDialogHeader, StyleReplacesTheDefaultAndFontAddsSetFont) {
  // The first dialog has no STYLE line and shows the default. The second has optional lines, a
  // fifth number after DIALOGEX, and braces in place of BEGIN and END.
  rc::Script script = Parse(R"(
    10 DIALOGEX 1, 2, 300, 200
    BEGIN
    END
    11 DIALOGEX 0, 0, 170, 62, 77
    STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
    EXSTYLE WS_EX_APPWINDOW
    CAPTION "About ""it"""
    FONT 8, "MS Shell Dlg", 0, 0, 0x1
    {
    }
  )");
  ASSERT_EQ(script.dialogs.size(), 2u);
  const rc::Dialog& plain = script.dialogs[0];
  EXPECT_EQ(plain.style, static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU));
  EXPECT_EQ(std::tie(plain.id, plain.x, plain.y, plain.cx, plain.cy), std::make_tuple(10, 1, 2, 300, 200));
  EXPECT_TRUE(plain.controls.empty());

  const rc::Dialog& about = script.dialogs[1];
  // WS_SYSMENU, part of the default, is absent here, which shows that STYLE replaces the default
  // instead of adding to it. DS_SETFONT is not in the STYLE line and comes from FONT.
  EXPECT_EQ(about.style, static_cast<DWORD>(DS_MODALFRAME | WS_POPUP | WS_CAPTION | DS_SETFONT));
  EXPECT_EQ(about.exStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
  // A doubled quote inside a script string stands for one quote.
  EXPECT_EQ(about.caption, L"About \"it\"");
  EXPECT_EQ(about.fontFace, L"MS Shell Dlg");
  EXPECT_EQ(about.pointSize, 8);
}

TEST(RcSymbols, DefinesFromAnIncludedHeaderAndBuiltins) {
  ScratchDir scratch("rc_symbols");
  const auto& dir = scratch.path;
  std::ofstream(dir / "ids.h") << "#pragma once\n// ids\n#define IDD_MAIN 102 /* main */\n"
                                  "#define IDC_A 0x3E8\n#define IDC_B (IDC_A | 1)\n#define IDS_X 101\n";
  rc::Script script = Parse(R"(#include "ids.h"
    IDD_MAIN DIALOGEX 0, 0, 1, 1
    BEGIN
      LTEXT "a", IDC_A, 0, 0, 1, 1
      LTEXT "b", IDC_B, 0, 0, 1, 1
      DEFPUSHBUTTON "OK", IDOK, 0, 0, 1, 1
      LTEXT "c", IDC_STATIC, 0, 0, 1, 1
    END
    STRINGTABLE BEGIN IDS_X "x" END
  )",
                            dir);
  ASSERT_EQ(script.dialogs.size(), 1u);
  EXPECT_EQ(script.dialogs[0].id, 102);
  std::vector<int> ids;
  for (const auto& control : script.dialogs[0].controls) ids.push_back(control.id);
  // IDOK and IDC_STATIC are not in ids.h, so the parser has to know these two names itself.
  EXPECT_EQ(ids, (std::vector<int>{1000, 1001, IDOK, -1}));
  EXPECT_EQ(script.strings, (std::vector<rc::StringEntry>{{101, L"x"}}));
  // The included header is listed with the base folder in front.
  EXPECT_EQ(script.inputs, (std::vector<std::filesystem::path>{dir / "ids.h"}));
}

TEST(RcStrings, EscapesAndUtf8) {
  // Once C++ has read the literals, entry 3 is written L"a\\b\nc\td" in the script, and the parser
  // turns its escapes into a backslash, a line break and a tab. The comma after an id is optional:
  // entry 2 has one, the others do not.
  rc::Script script = Parse(
      "STRINGTABLE\nBEGIN\n"
      "  1 \"&About Lentora...\"\n"
      "  2, \"say \"\"hi\"\"\"\n"
      "  3 L\"a\\\\b\\nc\\td\"\n"
      "  4 \"caf\xC3\xA9 \xF0\x9F\x98\x80\"\n"
      "END\n");
  EXPECT_EQ(script.strings,
            (std::vector<rc::StringEntry>{
                {1, L"&About Lentora..."}, {2, L"say \"hi\""}, {3, L"a\\b\nc\td"}, {4, L"caf\u00E9 \U0001F600"}}));
}

TEST(RcDataFiles, AreReadRelativeToTheScriptWithTheirTypeInCapitals) {
  ScratchDir scratch("rc_data");
  const auto& dir = scratch.path;
  std::filesystem::create_directories(dir / "art");
  // The explicit length of 6 keeps the zero byte and the x after it; without it the string would
  // end at the zero. That byte also shows that data files are read as raw bytes and not as text.
  std::ofstream(dir / "art" / "icon.png", std::ios::binary) << std::string("\x89PNG\0x", 6);
  std::ofstream(dir / "banner.png", std::ios::binary) << "banner";
  // The script itself contains art\\icon.png: the doubled backslash stands for one, which must
  // then work as a separator and find art/icon.png. The third line quotes its type in mixed case
  // and still has to give PNG.
  rc::Script script = Parse("133 ICON \"art\\\\icon.png\"\n134 PNG \"banner.png\"\n135 \"Png\" \"banner.png\"\n", dir);
  ASSERT_EQ(script.data.size(), 3u);
  EXPECT_EQ(script.data[0], (rc::DataResource{133, L"ICON", {0x89, 'P', 'N', 'G', 0, 'x'}}));
  EXPECT_EQ(script.data[1].type, L"PNG");
  EXPECT_EQ(script.data[1].bytes, (std::vector<std::uint8_t>{'b', 'a', 'n', 'n', 'e', 'r'}));
  EXPECT_EQ(script.data[2].type, L"PNG");
  // One entry for each statement in script order, so banner.png, used twice, is listed twice.
  EXPECT_EQ(script.inputs,
            (std::vector<std::filesystem::path>{dir / "art/icon.png", dir / "banner.png", dir / "banner.png"}));
}

// The message is the part that must occur in the error text, so a case may leave out the line
// number or the end of the message.
struct ErrorCase {
  const char* script;
  const char* message;
};

class RcScriptErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RcScriptErrors, NameTheLineAndTheReason) {
  EXPECT_THAT(ErrorOf(GetParam().script), HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RcScriptErrors,
    ::testing::Values(
        ErrorCase{"1 DIALOGEX 0, 0, 1, 1\nSTYLE WS_BOGUS\nBEGIN\nEND\n", "script:2: unknown name WS_BOGUS"},
        ErrorCase{"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 1, 1\n", "dialog is missing its END"},
        ErrorCase{"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  RTEXT \"a\", 1, 0, 0, 1, 1\nEND\n",
                  "script:3: unsupported control statement RTEXT"},
        ErrorCase{"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\" 1, 0, 0, 1, 1\nEND\n", "script:3: expected ','"},
        ErrorCase{"1 DIALOGEX 0, 0, 1, 1\nBEGIN\nEND\n1 DIALOGEX 0, 0, 1, 1\nBEGIN\nEND\n",
                  "script:4: dialog 1 is defined twice"},
        ErrorCase{"STRINGTABLE\nBEGIN\n 5 \"a\"\n 5 \"b\"\nEND\n", "script:4: string 5 is defined twice"},
        ErrorCase{"STRINGTABLE\nBEGIN\n 5 \"a\"\n", "STRINGTABLE is missing its END"},
        ErrorCase{"1 MENU\nBEGIN\nEND\n", "script:1: MENU resources are not supported"},
        ErrorCase{"LANGUAGE 9, 1\n", "script:1: LANGUAGE statements are not supported"},
        ErrorCase{"0 ICON \"x.ico\"\n", "script:1: resource id 0 is out of range"},
        ErrorCase{"1 ICON \"no-such-file.ico\"\n", "script:1: cannot read"},
        ErrorCase{"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 70000, 0, 0, 1, 1\nEND\n",
                  "control id 70000 is out of range"},
        ErrorCase{"#define A 1\n#define A 2\n", "script:2: A is defined twice with different values"},
        ErrorCase{"#define A\nA ICON \"x.ico\"\n", "A is defined without a value"},
        ErrorCase{"#ifdef A\n#endif\n", "script:1: unsupported directive #ifdef"},
        ErrorCase{"#include \"missing.h\"\n", "script:1: cannot read included file"},
        ErrorCase{"STRINGTABLE\nBEGIN\n 5 \"open\nEND\n", "script:3: unterminated string"},
        ErrorCase{"STRINGTABLE\nBEGIN\n 5 \"\\q\"\nEND\n", "script:3: unknown escape \\q"},
        ErrorCase{"STRINGTABLE\nBEGIN\n 5 \"\xC3\"\nEND\n", "script:3: string is not valid UTF-8"},
        ErrorCase{"/* never closed\n", "script:1: unterminated comment"},
        ErrorCase{"1 DIALOGEX 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 1, 1 @\nEND\n",
                  "script:3: unexpected character '@'"}));

}  // namespace
