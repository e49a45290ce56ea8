/*
 * Works out how long a POCSAG transmitter needs to send one page, from the address and the message
 * length. The message becomes codewords, the address decides how many places idle before it, and
 * the result is rounded up to whole batches after the preamble. The bits are then turned into
 * milliseconds at the bit rate.
 */
#include "sim/airtime.h"

namespace kestrani {

namespace {

constexpr std::size_t kPreambleBits = 576;
constexpr std::size_t kCodewordBits = 32;
constexpr std::size_t kPlacesPerBatch = 16;  // after the sync codeword
constexpr std::size_t kBatchBits = (kPlacesPerBatch + 1) * kCodewordBits;
constexpr std::size_t kFramesPerBatch = 8;
constexpr std::size_t kPlacesPerFrame = 2;
constexpr std::size_t kCharacterBits = 7;
constexpr std::size_t kDataBitsPerCodeword = 20;

// Rounds the quotient up. Every divisor used here is a constant above zero, or the bit rate after
// the zero check below.
std::size_t RoundUpDivide(std::size_t value, std::size_t by) {
  return (value + by - 1) / by;
}

}  // namespace

bool IsPocsagBitRate(unsigned long bitRate) {
  return bitRate == 512 || bitRate == 1200 || bitRate == 2400;
}

Airtime PageAirtime(std::uint32_t address, std::size_t messageCharacters, unsigned bitRate) {
  Airtime airtime;
  const std::size_t messageCodewords =
      RoundUpDivide(messageCharacters * kCharacterBits, kDataBitsPerCodeword);
  airtime.pageCodewords = 1 + messageCodewords;
  // Two idle places go before the address for each frame ahead of frame address mod 8, so address
  // 3 idles 6 places.
  const std::size_t idlePlaces = (address % kFramesPerBatch) * kPlacesPerFrame;
  // Example: address 3 with 10 characters gives 70 bits, which make 4 message codewords and 5 page
  // codewords. Those fill 6 + 5 = 11 places, one batch, for 576 + 544 = 1120 bits. At 1200 bit/s,
  // 1120000 / 1200 rounds up to 934 ms.
  airtime.batches = RoundUpDivide(idlePlaces + airtime.pageCodewords, kPlacesPerBatch);
  airtime.bits = kPreambleBits + airtime.batches * kBatchBits;
  // A bit rate of 0 leaves milliseconds at 0 instead of dividing by it.
  if (bitRate > 0) {
    airtime.milliseconds = RoundUpDivide(airtime.bits * 1000, bitRate);
  }
  return airtime;
}

}  // namespace kestrani
