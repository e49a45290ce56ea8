#include <algorithm>
#include <cstdint>

#include "app/argument_list.h"
#include "app/narrowing.h"
#include "app/stages.h"

namespace kestrani {
namespace {

constexpr int kFirstWord = 3;  // arguments 1 and 2 are the port and the address

}  // namespace

bool MessageStage() {
  return !DOMSG().Empty();
}

}  // namespace kestrani

using kestrani::Argument;
using kestrani::ArgumentCount;
using kestrani::kFirstWord;
using kestrani::NarrowOrFault;
using kestrani::ShortText;

ShortText DOMSG() {
  ShortText S1;
  const int count = ArgumentCount();
  if (count >= kFirstWord) {
    // Every argument adds at least its blank, so no argument after the 255th of the message can
    // reach it; a longer command line (possible on POSIX) is no fault.
    const int lastThatFits =
        std::min(count, kFirstWord - 1 + static_cast<int>(ShortText::kCapacity));
    const auto last = NarrowOrFault<std::int16_t>(lastThatFits, "argument count");
    for (int I = kFirstWord; I <= last; ++I) {
      S1.Append(Argument(I).View());
      S1.Append(' ');
    }
  }
  return S1;
}
