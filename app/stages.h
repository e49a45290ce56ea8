// The stages of the run. Each takes no input, reads the argument list and the program-wide state
// itself, prints its own lines and returns whether the run goes on.
//
// PageSend hands the page to a gateway when one has the port or KESTRANI_GATEWAY names one
// (handoff/gateway_route.h, GatewaySend); otherwise it opens the port that COMPORTNR names, waiting
// within its bound (wait_bound.h) while another program has it and saying so on standard error,
// prints the message, writes the frame, reports the write, runs AnswerWait when bytes went out,
// syncs, purges and closes the port, and ends at the Enter prompt on every path, also when the port
// could not be opened. It returns whether the page went out.
//
// AnswerWait shows the first byte of every read that brings data until a read starts with the
// end marker 0x19, ten bytes were shown, a key is pressed, or its bound (wait_bound.h) runs
// out; the key stays waiting for the prompt. When standard input is not a terminal, its end is
// no key press here (the prompt still takes it as Enter). It sleeps while neither the port nor
// the keyboard has anything. The state's confirmed tells whether the two bytes after the end marker
// were O and K; when the read that brought the marker held fewer than three bytes, the bytes that
// follow within 100 ms complete them.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_text.h"
#include "handoff/gateway_route.h"

// Banner for no argument, help for "?"; false when it printed either.
bool PARAMCHECK();

// Port number from the first two characters of argument 1 into COMPORTNR; true for 1..12.
bool COMPLAUSI();

// Pager address from argument 2; true for 8..2097151.
bool ADRPLAUSI();

// The message text: arguments 3.. each followed by one blank, joined as a short text.
kestrani::ShortText DOMSG();

namespace kestrani {

// True when there is a message to send.
bool MessageStage();

// Opens the port, sends the frame, waits for the answer and prompts; true when the page went out.
bool PageSend();

// The pager address that the address check accepted; TakeAddressPart puts it into TMPSTR as the
// frame's address part.
std::int32_t PagerAddress();
void TakeAddressPart();

// The prompt that ends every page send: "hit Enter ", then one line read and dropped.
void PromptForEnter();

// Shows the transmitter's answer as it arrives.
void AnswerWait();

// Hands the page to the gateway the route names instead of the port (GatewaySend): the same
// lines as PageSend, the transmitter's answer being the one the gateway recorded; true when the
// gateway took the page. The state's confirmed tells whether the transmitter confirmed it within
// the answer bound, queuedAtGateway that it still waits at the gateway.
bool GatewaySend(const PageRoute& route);

// Shows an answer that was recorded whole as the answer wait shows one that arrives: each byte
// before the end marker as a read of its own, the marker and the two bytes after it as one read.
// The area of S keeps what it held (the frame) where the answer does not reach.
void ReplayAnswer(std::string_view answer);

}  // namespace kestrani
