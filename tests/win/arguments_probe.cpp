// Prints the argument list as the program builds it from its own command line: the count, then
// argument 0, then every argument in hex between brackets, one a line. Run by the argument tests.

#include <cstdio>

#include "app/argument_list.h"

using namespace kestrani;

int main(int argc, char** argv) {
  LoadArgumentList(argc, argv);
  std::printf("%d\n%s\n", ArgumentCount(), Argument(0).Str().c_str());
  for (int i = 1; i <= ArgumentCount(); ++i) {
    const ShortText argument = Argument(i);
    std::printf("[");
    for (const char c : argument.View()) std::printf("%02x", static_cast<unsigned char>(c));
    std::printf("]\n");
  }
  return 0;
}
