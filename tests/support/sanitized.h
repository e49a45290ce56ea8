// Whether this build has the address and undefined-behaviour sanitizers (-DKESTRANI_SANITIZE=ON):
// the build sets KESTRANI_SANITIZED for every test. Their start-up, shadow memory, quarantine of
// freed blocks and leak check at the end cost processor time and memory of their own, so a bound
// on either says nothing about the program there: such a test skips that bound, with this reason.
#pragma once

inline constexpr bool kSanitizedBuild = KESTRANI_SANITIZED != 0;

inline constexpr const char* kSanitizedFigures =
    "built with the sanitizers: their own start-up, shadow memory and exit checks count in "
    "processor time and memory, so that figure says nothing about the program here";
