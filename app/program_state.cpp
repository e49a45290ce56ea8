#include "app/program_state.h"

TProgramState& ProgramState() {
  static TProgramState state;
  return state;
}
