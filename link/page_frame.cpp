/*
 * Builds the frame bytes: AddressPart pads the address with zeros to kAddressDigits behind 'R',
 * and BuildPageFrame cuts the message so that the end byte still fits.
 */
#include "link/page_frame.h"

#include <string>

namespace kestrani {

ShortText AddressPart(std::int32_t address) {
  std::string digits = std::to_string(address);
  // Only pads: an address longer than kAddressDigits stays whole, and 8 gives R0000008.
  if (digits.size() < kAddressDigits) digits.insert(0, kAddressDigits - digits.size(), '0');
  ShortText part("R");
  part.Append(digits);
  return part;
}

ShortText MessageAsSent(const ShortText& message, std::size_t addressPartLength) {
  const std::size_t used = kFramingBytes + addressPartLength;
  const std::size_t room = used >= ShortText::kCapacity ? 0 : ShortText::kCapacity - used;
  return ShortText(message.View().substr(0, room));
}

ShortText BuildPageFrame(const ShortText& addressPart, const ShortText& message) {
  ShortText frame;
  frame.Append(kFrameStart);
  frame.Append(addressPart.View());
  frame.Append(kFrameSeparator);
  frame.Append(MessageAsSent(message, addressPart.Length()).View());
  frame.Append(kFrameEnd);
  return frame;
}

}  // namespace kestrani
