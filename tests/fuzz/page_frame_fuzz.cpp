// Fuzzes the page frame builder: the first four bytes are the address, the rest the message.
//
// Invariants: the frame starts with 0x19 and ends with 0x18, is at most 255 bytes, carries the
// address part and the separator 0x8A, and its message part is a prefix of the message given
// (all of it when it fits). Within the address range the address part is R and seven digits
// that read back as the address.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/integer_text.h"
#include "base/short_text.h"
#include "link/page_frame.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

constexpr std::size_t kAddressBytes = 4;

void RequireSevenDigitField(const ShortText& addressPart, std::int32_t address) {
  FUZZ_REQUIRE(addressPart.Length() == 8);
  FUZZ_REQUIRE(addressPart.View()[0] == 'R');
  const IntegerText field = ParseIntegerText(addressPart.View().substr(1));
  FUZZ_REQUIRE(field.errorPosition == 0 && field.value == address);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kAddressBytes) return 0;
  std::int32_t address = 0;
  std::memcpy(&address, data, kAddressBytes);
  const ShortText message(
      std::string_view(reinterpret_cast<const char*>(data) + kAddressBytes, size - kAddressBytes));

  const ShortText addressPart = AddressPart(address);
  if (address >= kLowestAddress && address <= kHighestAddress) {
    RequireSevenDigitField(addressPart, address);
  }
  const ShortText frame = BuildPageFrame(addressPart, message);
  const std::string_view bytes = frame.View();
  const std::size_t n = addressPart.Length();

  FUZZ_REQUIRE(bytes.size() <= ShortText::kCapacity);
  FUZZ_REQUIRE(bytes.size() >= n + 3);
  FUZZ_REQUIRE(bytes.front() == kFrameStart);
  FUZZ_REQUIRE(bytes.back() == kFrameEnd);
  FUZZ_REQUIRE(bytes.substr(1, n) == addressPart.View());
  FUZZ_REQUIRE(bytes[1 + n] == kFrameSeparator);

  const std::string_view sent = bytes.substr(2 + n, bytes.size() - n - 3);
  FUZZ_REQUIRE(message.View().substr(0, sent.size()) == sent);
  if (message.Length() + n + 3 <= ShortText::kCapacity) FUZZ_REQUIRE(sent == message.View());
  FUZZ_REQUIRE(MessageAsSent(message, n) == sent);
  return 0;
}
