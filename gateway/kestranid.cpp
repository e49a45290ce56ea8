// kestranid: the paging gateway's program. The parts it is made of are in the gateway library.
#include <cstdio>

int main() {
  std::fputs("kestranid: not yet able to run\n", stderr);
  return 1;
}
