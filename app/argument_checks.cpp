#include <cstdint>

#include "app/argument_list.h"
#include "app/narrowing.h"
#include "app/program_state.h"
#include "app/stages.h"
#include "base/integer_text.h"
#include "console/console.h"
#include "link/page_frame.h"

namespace kestrani {
namespace {

constexpr std::int16_t kLowestPort = 1;
constexpr std::int16_t kHighestPort = 12;
constexpr std::size_t kPortTextLength = 2;

}  // namespace
}  // namespace kestrani

using kestrani::Argument;
using kestrani::ArgumentCount;
using kestrani::IntegerText;
using kestrani::NarrowOrFault;
using kestrani::ParseIntegerText;
using kestrani::ProgramState;
using kestrani::ShortText;

bool COMPLAUSI() {
  if (ArgumentCount() <= 0) return false;
  TProgramState& state = ProgramState();
  state.TMPSTR = ShortText(Argument(1).View().substr(0, kestrani::kPortTextLength));

  const IntegerText parsed = ParseIntegerText(state.TMPSTR.View());
  state.COMPORTNR = NarrowOrFault<std::int16_t>(parsed.value, "port number");
  state.ERRORCODE = parsed.errorPosition;

  if (state.ERRORCODE != 0) {
    WRITETEXT("Error: No Com Port value :");
    WRITEINT(state.COMPORTNR, 2);
    ENDLINE();
    return false;
  }
  if (state.COMPORTNR >= kestrani::kLowestPort && state.COMPORTNR <= kestrani::kHighestPort) {
    WRITETEXT("Using now: COM");
    WRITEINT(state.COMPORTNR);
    ENDLINE();
    return true;
  }
  WRITETEXT("Error: COM Port only [1..12]  >>");
  WRITEINT(state.COMPORTNR, 2);
  WRITETEXT(" ???");
  ENDLINE();
  return false;
}

bool ADRPLAUSI() {
  if (ArgumentCount() < 2) return false;
  const IntegerText parsed = ParseIntegerText(Argument(2).View());
  const std::int32_t ADDR = parsed.value;
  const std::int16_t errorPosition = parsed.errorPosition;

  if (errorPosition != 0) {
    WRITETEXT("Error: Adress is wrong: ");
    WRITEINT(ADDR);
    ENDLINE();
    return false;
  }
  if (ADDR >= kestrani::kLowestAddress && ADDR <= kestrani::kHighestAddress) {
    WRITETEXT("Adress is valid: ");
    WRITEINT(ADDR);
    WRITETEXT(" [0000008..2097151]");
    ENDLINE();
    return true;
  }
  return false;
}
