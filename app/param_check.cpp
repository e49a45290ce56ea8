#include "app/argument_list.h"
#include "app/stages.h"
#include "console/console.h"

namespace kestrani {
namespace {

void PrintLine(const char* text) {
  WRITETEXT(text);
  ENDLINE();
}

void PrintBanner() {
  ENDLINE();
  PrintLine("Kestrani for Dovarix by Halvstrom Vers 1.0 250725");
  PrintLine("Kestrani ? = for more info");
}

void PrintHelp() {
  PrintLine("-----------------------------------------");
  PrintLine("First plug in the the cable into USB Port");
  PrintLine("or COM-Port will not be able to use");
  PrintLine("Kestrani <Comport-Nr[1..12]> <valid adress> <MSG> -> finish with RETURN-Key");
  PrintLine("Example = Kestrani 6 1234567 Nice try");
}

// "?" and, as a Linux command is asked, "--help" and "-h" (a lone "?" is a pattern to a shell,
// which may turn it into a file name).
bool AsksForHelp(const ShortText& first) {
  return first == "?" || first == "--help" || first == "-h";
}

}  // namespace
}  // namespace kestrani

using kestrani::Argument;
using kestrani::ArgumentCount;

bool PARAMCHECK() {
  bool result = true;
  if (ArgumentCount() == 0 || Argument(1) == "--version") {
    kestrani::PrintBanner();
    result = false;
  }
  if (kestrani::AsksForHelp(Argument(1))) {
    kestrani::PrintHelp();
    result = false;
  }
  return result;
}
