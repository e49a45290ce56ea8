#include "app/narrowing.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"

namespace kestrani {

void InternalFault(const char* what) {
  std::fprintf(stderr, "kestrani: internal fault: %s out of range\n", what);
  std::fflush(stderr);
  CONSOLEFINAL();
  std::_Exit(kExitInternalFault);
}

}  // namespace kestrani
