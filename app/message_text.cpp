#include <cstdint>

#include "app/argument_list.h"
#include "app/narrowing.h"
#include "app/stages.h"

ShortText DOMSG() {
  ShortText S1;
  const int count = ArgumentCount();
  if (count >= 3) {
    const std::int16_t last = NarrowOrFault<std::int16_t>(count, "argument count");
    for (int I = 3; I <= last; ++I) {
      S1.Append(Argument(I).View());
      S1.Append(' ');
    }
  }
  return S1;
}

bool MESSAGESTAGE() {
  return !DOMSG().Empty();
}
