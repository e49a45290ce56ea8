#include "app/program_state.h"

TProgramState& STATE() {
  static TProgramState state;
  return state;
}
