#include "gateway/common/printable_text.h"

namespace kestrani {
namespace {

template <typename Masked>
std::string WithMasked(std::string_view text, Masked masked) {
  std::string out(text);
  for (char& c : out) {
    if (masked(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

}  // namespace

std::string MaskControlBytes(std::string_view text) {
  return WithMasked(text, IsControlByte);
}

std::string PrintableAscii(std::string_view text) {
  return WithMasked(text, [](unsigned char byte) { return IsControlByte(byte) || byte > 0x7F; });
}

}  // namespace kestrani
