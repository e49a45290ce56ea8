#include "base/diagnostic_line.h"

#include <cstdio>

#include "base/cp1252.h"

namespace kestrani {

namespace {

constexpr std::string_view kPrefix = "kestrani: ";

void WriteToStandardError(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

DiagnosticWriter& Writer() {
  static DiagnosticWriter writer = WriteToStandardError;
  return writer;
}

bool IsControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
}

}  // namespace

void SetDiagnosticWriter(DiagnosticWriter writer) {
  Writer() = writer != nullptr ? writer : WriteToStandardError;
}

std::string DiagnosticLine(std::string_view text) {
  std::string line(kPrefix);
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = static_cast<unsigned char>(text[i]);
    const std::size_t length = codePoint < 0x80 ? 1 : DecodeUtf8(text, i, codePoint);
    if (length == 0 || IsControl(codePoint)) {
      line += '?';
      i += length == 0 ? 1 : length;
    } else {
      line.append(text.substr(i, length));
      i += length;
    }
  }
  return line;
}

void WriteDiagnosticLine(std::string_view text) {
  Writer()(DiagnosticLine(text));
}

}  // namespace kestrani
