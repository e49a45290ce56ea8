// The command line of kestrani-sim.
//
//   kestrani-sim [--once] [--reply HEX]... [--silent] [--flood BYTES] [--delay MS] [--gap MS]
//                [--airtime BITRATE] [--log FILE] [--link PATH]
//   kestrani-sim --airtime BITRATE --print-airtime FRAME...
//
// The answer to a frame is 0x19 'O' 'K' for a well-formed frame and 0x19 'E' 'R' for a malformed
// one, unless one of --reply (chunks of bytes, each written by itself, --gap MS apart), --silent
// (no answer) or --flood (that many bytes 'x') chooses another; only one of the three may be
// given. The answer starts --delay MS after the frame. --airtime BITRATE (512, 1200 or 2400)
// holds the answer to a well-formed frame back by the time a POCSAG transmitter at that rate
// needs to put the page on air; --delay then counts on top of the airtime and is 0 unless given
// (a malformed frame goes on no air and is answered after --delay alone). --once ends the service
// after the first frame has been answered, --log FILE keeps every received byte, --link PATH makes
// PATH a symbolic link to the device while the simulator runs. --print-airtime FRAME (a
// well-formed frame in hex, the option given once for each frame) opens no line: the simulator
// prints the airtime of each frame at the --airtime rate, which it then needs, and ends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrani {

enum class AnswerKind { kVerdict, kScripted, kSilent, kFlood };

struct SimOptions {
  AnswerKind answer = AnswerKind::kVerdict;
  std::vector<std::string> replyChunks;  // with kScripted: the bytes of each chunk
  std::size_t floodBytes = 0;            // with kFlood
  int delayMs = 20;                      // frame to first chunk
  int gapMs = 100;                       // chunk to chunk
  unsigned airtimeBitRate = 0;           // 0: no airtime before the answer
  bool once = false;
  std::string logPath;                     // empty: no log
  std::string linkPath;                    // empty: no link
  std::vector<std::string> airtimeFrames;  // with --print-airtime: the frames, well formed
};

struct ParsedCommandLine {
  std::optional<SimOptions> options;  // nothing when the command line is bad or asks for help
  bool help = false;
  std::string error;  // what is wrong with a bad command line
};

extern const char kSimUsage[];

ParsedCommandLine ParseSimCommandLine(const std::vector<std::string>& arguments);

// Bytes written as pairs of hex digits ("194f4b", upper or lower case); nothing unless the text
// is a non-empty, even number of hex digits.
std::optional<std::string> ParseHexBytes(std::string_view hex);

}  // namespace kestrani
