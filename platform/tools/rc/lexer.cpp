/*
 * Cuts script text into tokens in one forward pass: Run skips blanks, then hands a '#' at the
 * start of a line to Directive and everything else to NextToken. The position moves only through
 * Advance, which keeps the line number and the start-of-line flag in step. An include runs a
 * second Lexer that appends to the same token vector and the same list of inputs, so the parser
 * gets one flat stream. Only TokenizeText adds the closing End token.
 */
#include "lexer.h"

#include <invariant_text.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rc {
namespace {

// Nested includes deeper than this are a cycle, not a real script.
constexpr int kMaxIncludeDepth = 16;

// Binary mode keeps the bytes as they are; the carriage returns of CRLF files are then skipped by
// IsBlank.
std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ScriptError(file.string() + ": cannot be read");
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Holds only a view of the text and a reference to inputs, so both must outlive it; the tokens own
// their strings and depend on neither.
class Lexer {
 public:
  Lexer(std::string_view text, std::string displayName, std::filesystem::path baseDir,
        std::vector<std::filesystem::path>& inputs, int depth)
      : text_(text),
        displayName_(std::move(displayName)),
        baseDir_(std::move(baseDir)),
        inputs_(inputs),
        depth_(depth) {}

  // Appends this text's tokens (with included files spliced in) to out, without an End token.
  void Run(std::vector<Token>& out) {
    // The comma operator skips first and tests afterwards, so blanks or a comment at the end of
    // the text do not reach NextToken, which needs a character to read.
    while (SkipSpaceAndComments(/*stopAtNewline=*/false), pos_ < text_.size()) {
      if (Peek() == '#' && atLineStart_) {
        Directive(out);
      } else {
        out.push_back(NextToken());
      }
    }
  }

 private:
  // Gives '\0' past the end, so looking ahead needs no bounds check. A NUL byte in the text looks
  // the same, hence the separate tests of pos_ against the size.
  char Peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  void Advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      atLineStart_ = true;
    } else if (!IsBlank(text_[pos_])) {
      atLineStart_ = false;
    }
    ++pos_;
  }

  std::string Where() const { return displayName_ + ":" + std::to_string(line_); }

  [[noreturn]] void Fail(const std::string& reason) const { throw ScriptError(Where() + ": " + reason); }

  // Skips blanks and comments; with stopAtNewline, stops in front of the end of the line (a
  // directive ends there; a block comment spanning lines still counts as blank).
  void SkipSpaceAndComments(bool stopAtNewline) {
    while (pos_ < text_.size()) {
      char c = Peek();
      if (c == '\n' && stopAtNewline) return;
      if (IsBlank(c) || c == '\n') {
        Advance();
      } else if (c == '/' && Peek(1) == '/') {
        while (pos_ < text_.size() && Peek() != '\n') Advance();
      } else if (c == '/' && Peek(1) == '*') {
        int startLine = line_;
        Advance();
        Advance();
        while (pos_ < text_.size() && !(Peek() == '*' && Peek(1) == '/')) Advance();
        if (pos_ >= text_.size()) {
          throw ScriptError(displayName_ + ":" + std::to_string(startLine) + ": unterminated comment");
        }
        Advance();
        Advance();
      } else {
        return;
      }
    }
  }

  std::string ReadName() {
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(Peek())) Advance();
    return std::string(text_.substr(start, pos_ - start));
  }

  Token NextToken() {
    Token token;
    token.where = Where();
    char c = Peek();
    if ((c == 'L' || c == 'l') && Peek(1) == '"') {  // wide-string prefix: our strings are wide anyway
      Advance();
      c = '"';
    }
    if (c == '"') {
      token.kind = TokenKind::String;
      token.text = ReadString();
    } else if (IsDigit(c)) {
      token.kind = TokenKind::Number;
      token.number = ReadNumber();
    } else if (IsNameStart(c)) {
      token.kind = TokenKind::Name;
      token.name = ReadName();
    } else {
      token.kind = Punctuation(c);
      Advance();
    }
    return token;
  }

  TokenKind Punctuation(char c) const {
    switch (c) {
      case ',': return TokenKind::Comma;
      case '|': return TokenKind::Pipe;
      case '-': return TokenKind::Minus;
      case '(': return TokenKind::LeftParen;
      case ')': return TokenKind::RightParen;
      case '{': return TokenKind::LeftBrace;
      case '}': return TokenKind::RightBrace;
      default: Fail(std::string("unexpected character '") + c + "'");
    }
  }

  // Gathers hex digits whatever the base and lets stoll judge them: 0x1F gives 31, while 12AB
  // stops after two of its four digits and is refused. A leading zero does not mean octal, so 010
  // is ten.
  std::int64_t ReadNumber() {
    int base = 10;
    if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
      base = 16;
      Advance();
      Advance();
    }
    size_t start = pos_;
    while (pos_ < text_.size() && invariant::IsHexDigit(Peek())) Advance();
    std::string digits(text_.substr(start, pos_ - start));
    while (Peek() == 'L' || Peek() == 'l' || Peek() == 'U' || Peek() == 'u') Advance();
    // After any L or U suffix the number must end: 12UL passes, 12px does not, and neither does 0x
    // with no digits behind it.
    if (IsNameChar(Peek()) || digits.empty()) Fail("malformed number");
    size_t used = 0;
    std::int64_t value = 0;
    try {
      value = std::stoll(digits, &used, base);
    } catch (const std::exception&) {
      Fail("number out of range: " + digits);
    }
    if (used != digits.size()) Fail("malformed number: " + digits);
    return value;
  }

  // A quoted string: "" stands for one quote, and the C escapes \\ \" \n \t \r \a.
  std::wstring ReadString() {
    Advance();  // opening quote
    // Collected as bytes and decoded at the end, because one UTF-8 character can take several
    // turns of the loop.
    std::string bytes;
    for (;;) {
      if (pos_ >= text_.size() || Peek() == '\n') Fail("unterminated string");
      char c = Peek();
      Advance();
      if (c == '"') {
        if (Peek() != '"') break;
        Advance();
        bytes += '"';
      } else if (c == '\\') {
        bytes += Escaped();
      } else {
        bytes += c;
      }
    }
    try {
      return DecodeUtf8(bytes);
    } catch (const std::invalid_argument&) {
      Fail("string is not valid UTF-8");
    }
  }

  // Entered with the backslash already consumed. File names need theirs doubled: "res\\a.ico"
  // reads as res\a.ico, while a single one would start an escape.
  char Escaped() {
    if (pos_ >= text_.size()) Fail("unterminated string");
    char c = Peek();
    Advance();
    switch (c) {
      case '\\': return '\\';
      case '"': return '"';
      case 'n': return '\n';
      case 't': return '\t';
      case 'r': return '\r';
      case 'a': return '\a';
      default: Fail(std::string("unknown escape \\") + c);
    }
  }

  // Leaves the newline unread, so that Run consumes it through Advance and the next line can open
  // with '#' again.
  void Directive(std::vector<Token>& out) {
    Advance();  // '#'
    SkipSpaceAndComments(/*stopAtNewline=*/true);
    std::string directive = ReadName();
    SkipSpaceAndComments(/*stopAtNewline=*/true);
    if (directive == "include") {
      Include(out);
    } else if (directive == "define") {
      Define(out);
    } else if (directive == "pragma") {
      // Only "once": a header shared with C++ code keeps its guard, which means nothing here.
      if (ReadName() != "once") Fail("unsupported #pragma");
    } else {
      Fail("unsupported directive #" + directive);
    }
    SkipSpaceAndComments(/*stopAtNewline=*/true);
    if (pos_ < text_.size() && Peek() != '\n') Fail("unexpected text after #" + directive);
  }

  void Include(std::vector<Token>& out) {
    if (Peek() != '"') Fail("#include needs a quoted file name");
    std::string where = Where();
    std::wstring name = ReadString();
    if (depth_ >= kMaxIncludeDepth) Fail("includes nested too deeply");
    std::filesystem::path file = baseDir_ / std::filesystem::path(name);
    inputs_.push_back(file);
    std::string contents;
    try {
      contents = ReadWholeFile(file);
    } catch (const ScriptError&) {
      throw ScriptError(where + ": cannot read included file " + file.string());
    }
    Lexer included(contents, file.filename().string(), file.parent_path(), inputs_, depth_ + 1);
    included.Run(out);
  }

  // Emits the value's tokens unevaluated; EndOfDefine marks where they stop, since newlines leave
  // no token of their own.
  void Define(std::vector<Token>& out) {
    Token define;
    define.kind = TokenKind::Define;
    define.where = Where();
    if (!IsNameStart(Peek())) Fail("#define needs a name");
    define.name = ReadName();
    // Only a parenthesis touching the name is refused: #define A(1) fails, while #define A (1) has
    // a value.
    if (Peek() == '(') Fail("function-like macros are not supported");
    out.push_back(define);
    for (;;) {
      SkipSpaceAndComments(/*stopAtNewline=*/true);
      if (pos_ >= text_.size() || Peek() == '\n') break;
      out.push_back(NextToken());
    }
    Token end;
    end.kind = TokenKind::EndOfDefine;
    end.where = define.where;
    out.push_back(end);
  }

  std::string_view text_;
  std::string displayName_;
  std::filesystem::path baseDir_;
  std::vector<std::filesystem::path>& inputs_;
  int depth_;
  size_t pos_ = 0;
  int line_ = 1;
  bool atLineStart_ = true;
};

}  // namespace

std::wstring DecodeUtf8(std::string_view bytes) {
  std::wstring out;
  for (size_t i = 0; i < bytes.size();) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the number of bytes that follow it and, through the shifted mask, its
    // own share of the code. E2 82 AC has two more bytes and grows from 0x2 to 0x82 to 0x20AC.
    int extra = lead < 0x80             ? 0
                : (lead & 0xE0) == 0xC0 ? 1
                : (lead & 0xF0) == 0xE0 ? 2
                : (lead & 0xF8) == 0xF0 ? 3
                                        : -1;
    // The negative count must be ruled out first, because adding it to the unsigned index would
    // give a wrong position.
    if (extra < 0 || i + extra >= bytes.size()) throw std::invalid_argument("bad UTF-8");
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) throw std::invalid_argument("bad UTF-8");
      code = (code << 6) | (next & 0x3F);
    }
    // Smallest code for each length: C0 80 decodes to 0, which is below 0x80, so this longer
    // spelling of a shorter code is refused.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      throw std::invalid_argument("bad UTF-8");
    }
    // One wchar_t per code, with no surrogate pairs, so this relies on wchar_t being 32 bits wide.
    out += static_cast<wchar_t>(code);
    i += extra + 1;
  }
  return out;
}

// The parser depends on the End token being last: it does not step past it, which keeps its index
// in range.
std::vector<Token> TokenizeText(std::string_view text, const std::string& displayName,
                                const std::filesystem::path& baseDir, std::vector<std::filesystem::path>& inputs) {
  std::vector<Token> tokens;
  Lexer(text, displayName, baseDir, inputs, 0).Run(tokens);
  Token end;
  end.where = displayName + ": end of file";
  tokens.push_back(end);
  return tokens;
}

std::vector<Token> TokenizeFile(const std::filesystem::path& file, std::vector<std::filesystem::path>& inputs) {
  inputs.push_back(file);
  std::string contents = ReadWholeFile(file);
  return TokenizeText(contents, file.filename().string(), file.parent_path(), inputs);
}

}  // namespace rc
