/*
 * A recursive-descent parser over the finished token vector: Statement picks the kind of resource,
 * and the methods below it take tokens one by one and fill the Script that was passed in. Peek
 * works through the #define tokens it meets, so a name has a value only for what comes after its
 * definition. Icon and data files are read while parsing and added to the script's inputs behind
 * the files the lexer read. The first error throws a ScriptError with the token's position, and no
 * partial Script is returned.
 */
#include "parser.h"

#include "lexer.h"
#include "symbols.h"

#include <invariant_text.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

namespace rc {
namespace {

bool SameKeyword(std::string_view a, std::string_view b) { return invariant::SameIgnoringCase(a, b); }

std::wstring Upper(std::wstring text) {
  for (auto& c : text) c = invariant::ToUpper(c);
  return text;
}

// Copies byte by byte, which is right for the Name tokens passed here, since the lexer builds
// those from ASCII letters, digits and underscores only.
std::wstring Widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Window classes the platform knows by name; scripts spell them in any case ("Static").
constexpr std::array<std::wstring_view, 4> kSystemClasses = {L"BUTTON", L"EDIT", L"STATIC", L"COMBOBOX"};

// Brings "Static" and "static" to the same STATIC that kControlStatements uses; a class outside
// the list keeps the spelling of the script.
std::wstring CanonicalClass(const std::wstring& written) {
  std::wstring upper = Upper(written);
  for (auto known : kSystemClasses) {
    if (upper == known) return upper;
  }
  return written;
}

// What a control statement looks like and which style bits it brings.
enum class Leading { Nothing, Caption, IconName };
struct ControlStatement {
  std::string_view keyword;
  Leading leading;
  std::wstring_view windowClass;
  // Names the field instead of its value, so the table can be constant; the bits are read through
  // Implied() when a control is parsed.
  std::uint32_t ImpliedStyles::*implied;
  bool impliedOnlyWhenUnstyled;
  bool sizeOptional;
};

constexpr std::array kControlStatements = {
    ControlStatement{"LTEXT", Leading::Caption, L"STATIC", &ImpliedStyles::leftText, false, false},
    ControlStatement{"PUSHBUTTON", Leading::Caption, L"BUTTON", &ImpliedStyles::pushButton, false, false},
    ControlStatement{"DEFPUSHBUTTON", Leading::Caption, L"BUTTON", &ImpliedStyles::defPushButton, false, false},
    ControlStatement{"GROUPBOX", Leading::Caption, L"BUTTON", &ImpliedStyles::groupBox, false, false},
    ControlStatement{"EDITTEXT", Leading::Nothing, L"EDIT", &ImpliedStyles::editText, false, false},
    ControlStatement{"COMBOBOX", Leading::Nothing, L"COMBOBOX", &ImpliedStyles::comboBoxUnstyled, true, false},
    ControlStatement{"ICON", Leading::IconName, L"STATIC", &ImpliedStyles::icon, false, true},
};

// Resource kinds of the full language that this tool does not compile; naming one is an error
// rather than a resource of a custom type by that name.
constexpr std::array<std::string_view, 10> kUnsupportedKinds = {"DIALOG",       "MENU",         "MENUEX",      "BITMAP",
                                                                "CURSOR",       "ACCELERATORS", "VERSIONINFO", "RCDATA",
                                                                "MESSAGETABLE", "LANGUAGE"};

// A missing file and an empty one both give an empty vector; DataFile refuses either.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// tokens_ does not change after construction, so the Token references that the methods keep stay
// valid while later tokens are taken.
class Parser {
 public:
  Parser(std::vector<Token> tokens, std::filesystem::path baseDir, Script& script)
      : tokens_(std::move(tokens)), baseDir_(std::move(baseDir)), script_(script) {}

  void Run() {
    while (Peek().kind != TokenKind::End) Statement();
  }

 private:
  // ---- token access -------------------------------------------------------------------------
  const Token& Peek() {
    while (tokens_[pos_].kind == TokenKind::Define) Define();
    // Defines can stand between any two tokens, even inside a dialog, because they are evaluated
    // here before the caller sees a token. The index is in range because the list ends with End
    // and Take does not go past it.
    return tokens_[pos_];
  }

  const Token& Take() {
    const Token& token = Peek();
    if (token.kind != TokenKind::End) ++pos_;
    return token;
  }

  [[noreturn]] void Fail(const Token& at, const std::string& reason) { throw ScriptError(at.where + ": " + reason); }

  bool Accept(TokenKind kind) {
    if (Peek().kind != kind) return false;
    Take();
    return true;
  }

  bool AcceptKeyword(std::string_view keyword) {
    if (!IsKeyword(Peek(), keyword)) return false;
    Take();
    return true;
  }

  static bool IsKeyword(const Token& token, std::string_view keyword) {
    return token.kind == TokenKind::Name && SameKeyword(token.name, keyword);
  }

  void ExpectComma() {
    if (!Accept(TokenKind::Comma)) Fail(Peek(), "expected ','");
  }

  std::wstring ExpectString(const char* what) {
    const Token& token = Take();
    if (token.kind != TokenKind::String) Fail(token, std::string("expected ") + what + " in quotes");
    return token.text;
  }

  void ExpectBegin() {
    if (!Accept(TokenKind::LeftBrace) && !AcceptKeyword("BEGIN")) Fail(Peek(), "expected BEGIN");
  }

  bool AcceptEnd() { return Accept(TokenKind::RightBrace) || AcceptKeyword("END"); }

  // ---- symbols and expressions ----------------------------------------------------------------
  void Define() {
    // Stepping past the Define token first matters: Integer calls Peek, which would otherwise
    // start this same define again without end.
    const Token& define = tokens_[pos_++];
    std::optional<std::int64_t> value;
    // A #define with a name alone is accepted and stored without a value; only its use as a number
    // fails.
    if (tokens_[pos_].kind != TokenKind::EndOfDefine) {
      value = Integer();
      // A value is a single Integer: (1 | 2) stores 3, but 1 | 2 without parentheses stops after
      // the 1 and fails at the pipe.
      if (tokens_[pos_].kind != TokenKind::EndOfDefine) Fail(tokens_[pos_], "unexpected text in #define");
    }
    ++pos_;  // EndOfDefine
    // The same value twice is accepted, as happens when a header is included twice.
    auto [it, inserted] = defines_.emplace(define.name, value);
    if (!inserted && it->second != value) Fail(define, define.name + " is defined twice with different values");
  }

  std::int64_t Symbol(const Token& name) {
    if (auto it = defines_.find(name.name); it != defines_.end()) {
      if (!it->second) Fail(name, name.name + " is defined without a value");
      return *it->second;
    }
    if (auto builtin = BuiltinSymbol(name.name)) return *builtin;
    Fail(name, "unknown name " + name.name);
  }

  // number | name | -integer | ( integer [| integer]... )
  std::int64_t Integer() {
    const Token& token = Take();
    switch (token.kind) {
      case TokenKind::Number: return token.number;
      case TokenKind::Name: return Symbol(token);
      case TokenKind::Minus: return -Integer();
      case TokenKind::LeftParen: {
        std::int64_t value = Integer();
        while (Accept(TokenKind::Pipe)) value |= Integer();
        if (!Accept(TokenKind::RightParen)) Fail(Peek(), "expected ')'");
        return value;
      }
      default: Fail(token, "expected a number or a name");
    }
  }

  // The token is noted before Integer moves on, so the message points at the start of the value.
  // The check runs on 64 bits, ahead of the cast: 4294967297 is refused instead of becoming 1.
  // Both limits must fit in an int.
  int IntegerIn(std::int64_t low, std::int64_t high, const char* what) {
    const Token& at = Peek();
    std::int64_t value = Integer();
    if (value < low || value > high) {
      Fail(at, std::string(what) + " " + std::to_string(value) + " is out of range");
    }
    return static_cast<int>(value);
  }

  int Coordinate() { return IntegerIn(-32768, 32767, "coordinate"); }
  int ResourceId() { return IntegerIn(1, 65535, "resource id"); }
  int ControlId() { return IntegerIn(-1, 65535, "control id"); }

  // Takes a 32-bit pattern written signed or unsigned: -2147483648 and 0x80000000 give the same
  // bits.
  std::uint32_t StyleBits() {
    const Token& at = Peek();
    std::int64_t value = Integer();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::uint32_t>::max()) {
      Fail(at, "style value out of range");
    }
    return static_cast<std::uint32_t>(value);
  }

  // term [| term]..., each term a value or NOT value, applied left to right onto base.
  std::uint32_t Style(std::uint32_t base) {
    // NOT holds for one term only. With base 6, NOT 2 | 1 gives 4 and then 5. The order matters: 1
    // | NOT 1 ends with the bit cleared, NOT 1 | 1 with it set.
    std::uint32_t style = base;
    do {
      bool clear = AcceptKeyword("NOT");
      std::uint32_t bits = StyleBits();
      style = clear ? (style & ~bits) : (style | bits);
    } while (Accept(TokenKind::Pipe));
    return style;
  }

  // ---- statements -------------------------------------------------------------------------------
  void Statement() {
    if (AcceptKeyword("STRINGTABLE")) return StringTable();
    const Token& start = Peek();
    if (start.kind == TokenKind::Name) {
      // Catches kinds written without an id, such as LANGUAGE, before ResourceId would look the
      // word up as a symbol. Kinds behind an id are caught by the second loop.
      for (auto kind : kUnsupportedKinds) {
        if (IsKeyword(start, kind)) Fail(start, start.name + " statements are not supported");
      }
    }
    int id = ResourceId();
    const Token& kind = Take();
    if (IsKeyword(kind, "DIALOGEX")) return Dialog(id, kind);
    if (kind.kind == TokenKind::String) return DataFile(id, Upper(kind.text), kind);
    if (kind.kind != TokenKind::Name) Fail(kind, "expected a resource kind");
    for (auto unsupported : kUnsupportedKinds) {
      if (IsKeyword(kind, unsupported)) Fail(kind, kind.name + " resources are not supported");
    }
    // ICON and custom types end up here. Upper case makes 5 png and 5 "PNG" the same type, so the
    // second counts as a duplicate.
    DataFile(id, Upper(Widen(kind.name)), kind);
  }

  void StringTable() {
    ExpectBegin();
    while (!AcceptEnd()) {
      const Token& at = Peek();
      if (at.kind == TokenKind::End) Fail(at, "STRINGTABLE is missing its END");
      auto id = static_cast<unsigned>(IntegerIn(0, 65535, "string id"));
      Accept(TokenKind::Comma);
      std::wstring text = ExpectString("the string");
      // Looks through the strings of all tables so far, so an id must be unique across the whole
      // script.
      bool taken = std::ranges::any_of(script_.strings, [id](const StringEntry& s) { return s.id == id; });
      if (taken) Fail(at, "string " + std::to_string(id) + " is defined twice");
      script_.strings.push_back({id, std::move(text)});
    }
  }

  void DataFile(int id, std::wstring type, const Token& at) {
    std::wstring name = ExpectString("a file name");
    std::replace(name.begin(), name.end(), L'\\', L'/');  // scripts written on Windows
    // Relative to the folder of the main script, even when the statement came from an included
    // file elsewhere; only #include itself follows the including file.
    std::filesystem::path file = baseDir_ / std::filesystem::path(name);
    bool taken = std::ranges::any_of(script_.data, [&](const DataResource& d) { return d.id == id && d.type == type; });
    if (taken) Fail(at, "resource " + std::to_string(id) + " of this type is defined twice");
    std::vector<std::uint8_t> bytes = ReadBytes(file);
    if (bytes.empty()) Fail(at, "cannot read " + file.string() + " (missing or empty)");
    script_.inputs.push_back(file);
    script_.data.push_back({id, std::move(type), std::move(bytes)});
  }

  void Dialog(int id, const Token& at) {
    bool taken = std::ranges::any_of(script_.dialogs, [id](const rc::Dialog& d) { return d.id == id; });
    if (taken) Fail(at, "dialog " + std::to_string(id) + " is defined twice");
    rc::Dialog dialog;
    dialog.id = id;
    Placement(dialog);
    if (Accept(TokenKind::Comma)) Integer();  // help id: the program has no help
    DialogOptions(dialog);
    ExpectBegin();
    while (!AcceptEnd()) dialog.controls.push_back(ControlLine());
    script_.dialogs.push_back(std::move(dialog));
  }

  void DialogOptions(rc::Dialog& dialog) {
    // Empty means no STYLE line, which brings the default style; STYLE 0 is a written style and
    // does not.
    std::optional<std::uint32_t> style;
    bool hasFont = false;
    for (;;) {
      if (AcceptKeyword("STYLE")) {
        style = Style(0);
      } else if (AcceptKeyword("EXSTYLE")) {
        dialog.exStyle = Style(0);
      } else if (AcceptKeyword("CAPTION")) {
        dialog.caption = ExpectString("the caption");
      } else if (AcceptKeyword("FONT")) {
        dialog.pointSize = IntegerIn(1, 127, "point size");
        ExpectComma();
        dialog.fontFace = ExpectString("the font's name");
        // The count is tested before the comma is taken, so a fourth extra value stays unread and
        // ExpectBegin fails on it.
        for (int extra = 0; extra < 3 && Accept(TokenKind::Comma); ++extra) Integer();  // weight, italic, charset
        hasFont = true;
      } else {
        break;
      }
    }
    // The font bit is added even to a written STYLE, so the style agrees with the font that was
    // read.
    dialog.style = style.value_or(Implied().dialogDefault) | (hasFont ? Implied().setFont : 0u);
  }

  Control ControlLine() {
    const Token& keyword = Take();
    if (keyword.kind == TokenKind::End) Fail(keyword, "dialog is missing its END");
    if (IsKeyword(keyword, "CONTROL")) return GenericControl();
    auto statement = std::ranges::find_if(kControlStatements,
                                          [&](const ControlStatement& s) { return IsKeyword(keyword, s.keyword); });
    if (statement == kControlStatements.end()) {
      Fail(keyword,
           "unsupported control statement " + (keyword.kind == TokenKind::Name ? keyword.name : std::string("here")));
    }
    return StandardControl(*statement);
  }

  // KEYWORD [text,] id, x, y, cx, cy [, style [, exstyle]]   (ICON: size optional)
  Control StandardControl(const ControlStatement& statement) {
    Control control;
    control.windowClass = statement.windowClass;
    if (statement.leading == Leading::Caption) {
      control.text = ExpectString("the control's text");
      ExpectComma();
    } else if (statement.leading == Leading::IconName) {
      ControlTextOrIcon(control);
      ExpectComma();
    }
    control.id = ControlId();
    ExpectComma();
    Position(control);
    // For ICON a comma here means that a size follows, so a style can be given only after a size.
    // For the others hasSize is true without taking the comma, which the next line does.
    bool hasSize = !statement.sizeOptional || Accept(TokenKind::Comma);
    if (!statement.sizeOptional) ExpectComma();
    if (hasSize) Size(control);
    const std::uint32_t implied = Implied().*statement.implied;
    const std::uint32_t child = Implied().child;
    control.style = child | implied;
    if (hasSize && Accept(TokenKind::Comma)) {
      // COMBOBOX starts from the child bits alone once a style is written; a PUSHBUTTON with a
      // style keeps its implied button bits, and NOT can clear them.
      control.style = Style(statement.impliedOnlyWhenUnstyled ? child : child | implied);
      if (Accept(TokenKind::Comma)) control.exStyle = Style(0);
    }
    return control;
  }

  // CONTROL text, id, class, style, x, y, cx, cy [, exstyle]
  Control GenericControl() {
    Control control;
    ControlTextOrIcon(control);
    ExpectComma();
    control.id = ControlId();
    ExpectComma();
    const Token& windowClass = Take();
    if (windowClass.kind == TokenKind::String) {
      control.windowClass = CanonicalClass(windowClass.text);
    } else if (windowClass.kind == TokenKind::Name) {
      control.windowClass = CanonicalClass(Widen(windowClass.name));
    } else {
      Fail(windowClass, "expected a window class");
    }
    if (control.windowClass.empty()) Fail(windowClass, "the window class is empty");
    ExpectComma();
    // The class implies no bits here, unlike in StandardControl: beyond the child style the script
    // has to write them all.
    control.style = Style(Implied().child);
    ExpectComma();
    Placement(control);
    if (Accept(TokenKind::Comma)) control.exStyle = Style(0);
    return control;
  }

  // x, y and cx, cy of a dialog or a control, in dialog units.
  template <class Item>
  void Position(Item& item) {
    item.x = Coordinate();
    ExpectComma();
    item.y = Coordinate();
  }
  template <class Item>
  void Size(Item& item) {
    item.cx = Coordinate();
    ExpectComma();
    item.cy = Coordinate();
  }
  // Position and Size are also called on their own, because an ICON may end after Position.
  template <class Item>
  void Placement(Item& item) {
    Position(item);
    ExpectComma();
    Size(item);
  }

  // A quoted text, or an icon resource named by its id.
  void ControlTextOrIcon(Control& control) {
    if (Peek().kind == TokenKind::String) {
      control.text = Take().text;
    } else {
      control.iconId = ResourceId();
    }
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  std::filesystem::path baseDir_;
  Script& script_;
  std::map<std::string, std::optional<std::int64_t>, std::less<>> defines_;
};

}  // namespace

// The whole text is tokenized before parsing starts, so a lexical error far down is reported ahead
// of a grammar error near the top. The inputs begin with rcFile, then come the includes, then the
// data files.
Script ParseScriptFile(const std::filesystem::path& rcFile) {
  Script script;
  auto tokens = TokenizeFile(rcFile, script.inputs);
  Parser(std::move(tokens), rcFile.parent_path(), script).Run();
  return script;
}

// Messages name the text "script", and inputs gets only the files it pulls in.
Script ParseScriptText(std::string_view text, const std::filesystem::path& baseDir) {
  Script script;
  auto tokens = TokenizeText(text, "script", baseDir, script.inputs);
  Parser(std::move(tokens), baseDir, script).Run();
  return script;
}

}  // namespace rc
