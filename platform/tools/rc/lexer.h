// Turns resource-script text into tokens. The preprocessor lines we use are handled here:
// #include "file" splices the named file's tokens in place (relative to the including file), and
// #define NAME value becomes a Define token, the value's tokens and an EndOfDefine token, so the
// parser evaluates the value with the same expression rules as the rest of the script.
#pragma once

#include "script.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rc {

enum class TokenKind {
  Name,  // identifiers and keywords
  Number,
  String,  // text already unescaped and decoded from UTF-8
  Comma,
  Pipe,
  Minus,
  LeftParen,
  RightParen,
  LeftBrace,   // same as BEGIN
  RightBrace,  // same as END
  Define,
  EndOfDefine,
  End,
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string name;         // Name: the identifier
  std::int64_t number = 0;  // Number: the value
  std::wstring text;        // String: the text
  std::string where;        // "file:line", for messages
};

// Reads and tokenizes a script file; every file read is appended to inputs.
std::vector<Token> TokenizeFile(const std::filesystem::path& file, std::vector<std::filesystem::path>& inputs);

// Tokenizes script text; includes are looked up relative to baseDir.
std::vector<Token> TokenizeText(std::string_view text, const std::string& displayName,
                                const std::filesystem::path& baseDir, std::vector<std::filesystem::path>& inputs);

// UTF-8 to wide text; throws std::invalid_argument on malformed input.
std::wstring DecodeUtf8(std::string_view bytes);

}  // namespace rc
