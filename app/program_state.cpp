#include "app/program_state.h"

namespace kestrani {

TProgramState& ProgramState() {
  static TProgramState state;
  return state;
}

}  // namespace kestrani
