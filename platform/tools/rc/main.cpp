// lentora_rc SCRIPT.rc OUTPUT.cpp [DEPFILE]
// Compiles the program's resource script into a C++ source file. With DEPFILE it also writes the
// files the script pulled in, so the build reruns the tool when an include or an image changes.
#include "generator.h"
#include "parser.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Leaves an unchanged output alone so that the build does not recompile it for nothing.
void WriteIfChanged(const std::filesystem::path& file, const std::string& contents) {
  std::ifstream existing(file, std::ios::binary);
  if (existing) {
    std::ostringstream old;
    old << existing.rdbuf();
    if (old.str() == contents) return;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string DepfileEscaped(const std::filesystem::path& path) {
  std::string escaped;
  for (char c : std::filesystem::absolute(path).lexically_normal().string()) {
    if (c == ' ' || c == '#' || c == '\\') escaped += '\\';
    if (c == '$') escaped += '$';
    escaped += c;
  }
  return escaped;
}

std::string Depfile(const std::filesystem::path& output, const rc::Script& script) {
  std::string rule = DepfileEscaped(output) + ":";
  for (const auto& input : script.inputs) rule += " \\\n  " + DepfileEscaped(input);
  return rule + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: lentora_rc SCRIPT.rc OUTPUT.cpp [DEPFILE]\n";
    return 2;
  }
  try {
    std::filesystem::path script(argv[1]);
    std::filesystem::path output(argv[2]);
    rc::Script parsed = rc::ParseScriptFile(script);
    WriteIfChanged(output, rc::GenerateTableSource(parsed, script.filename().string()));
    if (argc == 4) WriteIfChanged(argv[3], Depfile(output, parsed));
  } catch (const std::exception& error) {
    std::cerr << "lentora_rc: error: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
