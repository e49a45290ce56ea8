// How long a POCSAG transmitter needs to put one page on air.
//
// A transmission is a preamble of 576 bits, then batches of 17 codewords of 32 bits: a sync
// codeword and 8 frames of 2 codewords. The address codeword stands in the first place of frame
// `address mod 8` (the places before it idle); the message follows it codeword after codeword,
// 7-bit characters packed 20 bits to a codeword, on into further batches. Only whole batches go
// on air. PageAirtime is the pure calculation; it does no I/O. Bit rates are 512, 1200 and 2400.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrani {

struct Airtime {
  std::size_t pageCodewords = 0;  // the address codeword and the message codewords
  std::size_t batches = 0;
  std::size_t bits = 0;            // preamble and batches
  std::uint64_t milliseconds = 0;  // bits at the bit rate, rounded up
};

// True for the bit rates a POCSAG transmitter runs at: 512, 1200, 2400.
bool IsPocsagBitRate(unsigned long bitRate);

Airtime PageAirtime(std::uint32_t address, std::size_t messageCharacters, unsigned bitRate);

}  // namespace kestrani
