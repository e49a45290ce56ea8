// The stages of the run. Each takes no input, reads the argument list and the program-wide state
// itself, prints its own lines and returns whether the run goes on.
#pragma once

#include "app/short_text.h"

// Banner for no argument, help for "?"; false when it printed either.
bool PARAMCHECK();

// Port number from the first two characters of argument 1 into COMPORTNR; true for 1..12.
bool COMPLAUSI();

// Pager address from argument 2; true for 8..2097151.
bool ADRPLAUSI();

// The message text: arguments 3.. each followed by one blank, joined as a short text.
ShortText DOMSG();

// True when there is a message to send.
bool MESSAGESTAGE();
