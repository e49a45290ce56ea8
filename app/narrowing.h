// Guarded narrowing of a value into a narrower program-wide field.
//
// The run narrows in three places (the parsed port number, the argument count of the message
// builder, the port handle); none can fail with the values the program meets. A failed guard is
// an internal fault: a short report on standard error, the terminal put back, exit status 217,
// at once and without the Enter prompt.
#pragma once

#include <limits>
#include <type_traits>

namespace kestrani {

constexpr int kExitInternalFault = 217;

[[noreturn]] void InternalFault(const char* what);

template <class To, class From>
constexpr bool FitsIn(From value) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  using ToLimits = std::numeric_limits<To>;
  if constexpr (std::is_signed_v<From> == std::is_signed_v<To>) {
    return value >= ToLimits::min() && value <= ToLimits::max();
  } else if constexpr (std::is_signed_v<From>) {
    return value >= 0 && static_cast<std::make_unsigned_t<From>>(value) <=
                             static_cast<std::make_unsigned_t<To>>(ToLimits::max());
  } else {
    return value <= static_cast<std::make_unsigned_t<To>>(ToLimits::max());
  }
}

template <class To, class From>
To NarrowOrFault(From value, const char* what) {
  if (!FitsIn<To>(value)) InternalFault(what);
  return static_cast<To>(value);
}

}  // namespace kestrani
