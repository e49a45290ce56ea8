#include "app/process_hygiene.h"

namespace kestrani {

void PrepareProcess() {}

}  // namespace kestrani
