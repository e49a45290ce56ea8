// Keys from the input events of a console.
//
// Key releases and the events that are not keys are dropped, and so are presses of the modifier
// and lock keys alone. Enter and Backspace are their keys; Esc and a key that types no character
// are kNoText; any other press is the character it types, as its byte in the ANSI code page ('?'
// when it has none there). A character composed with Alt and the keypad digits counts when Alt is
// released, and the digit presses of the composition are dropped. Of a character outside the
// basic plane (a surrogate pair) only the second half counts, as '?'. A press repeated n times is
// n keys.
#pragma once

#include <windows.h>

#include <deque>
#include <optional>

#include "console/key.h"

namespace kestrani {

// The key one console event stands for; nothing for the events that are dropped.
std::optional<Key> KeyOfEvent(const INPUT_RECORD& record);

// Reads the events waiting in the console's input queue, never waiting for more, and appends
// their keys.
void TakeConsoleKeys(HANDLE input, std::deque<Key>& keys);

}  // namespace kestrani
