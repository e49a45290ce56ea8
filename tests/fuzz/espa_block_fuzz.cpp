// Fuzzes the ESPA 4.4.4 block parser, the reading of calls and the link procedure in both roles.
//
// The input is parsed as one block: a block that parses builds back to the same bytes, and a call
// read from it carries a text of at most two UTF-8 bytes per byte of its message. Then the input
// is fed in pieces (each piece's length from its first byte) to a control station and a polled
// station, each with a block of its own to send, with the time moving on between pieces and
// every good block acknowledged or refused in turn. Each step's output is bounded by what came
// in (a few bytes of answer per byte) and one block of ours; every block the link hands over
// parses and builds back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/espa/espa_block.h"
#include "gateway/espa/espa_call.h"
#include "gateway/espa/espa_link.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kestrani;

namespace {

void CheckBlock(std::string_view bytes) {
  const EspaParse parse = ParseEspaBlock(bytes);
  if (!parse.block) return;
  FUZZ_REQUIRE(BuildEspaBlock(*parse.block) == bytes);
  EspaPolicy policy;
  policy.knowsRecipient = [](std::string_view name) { return name.size() == 3; };
  const EspaCallRead read = ReadEspaCall(*parse.block, policy);
  if (read.call && read.call->kind == EspaCallKind::kPage) {
    const auto message = parse.block->Value(EspaField::kMessage);
    FUZZ_REQUIRE(read.call->request.text.bytes.size() <= 2 * (message ? message->size() : 0));
    FUZZ_REQUIRE(read.call->request.recipients.size() == 1);
  }
}

void CheckStep(const EspaLinkStep& step, std::size_t in) {
  FUZZ_REQUIRE(step.out.size() <= 4 * in + kMostEspaBlockBytes + 4);
  for (const EspaLinkEvent& event : step.events) {
    if (event.kind != EspaLinkEvent::Kind::kBlock) continue;
    FUZZ_REQUIRE(event.block.has_value());
    const std::string built = BuildEspaBlock(*event.block);
    const EspaParse again = ParseEspaBlock(built);
    FUZZ_REQUIRE(again.block && BuildEspaBlock(*again.block) == built);
  }
}

void RunLink(EspaRole role, std::string_view input) {
  EspaLink link(EspaLinkDefaults(role), 0);
  EspaBlock status;
  status.header = EspaHeader::kStatusInformation;
  status.records = {{EspaField::kCallStatus, "3"}};
  link.Send(status);
  UnixMs now = 0;
  bool acknowledge = true;
  while (!input.empty()) {
    const auto lead = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    const std::size_t length = std::min<std::size_t>(input.size(), lead % 64);
    CheckStep(link.OnBytes(input.substr(0, length), now), length);
    input.remove_prefix(length);
    now += static_cast<UnixMs>(lead) * 50;  // up to some 13 s between pieces
    CheckStep(link.OnTick(now), 0);
    if (link.AwaitingWord()) {
      const EspaLinkStep word =
          acknowledge ? link.Acknowledge(now) : link.Refuse(EspaNakReason::kInvalid, now);
      FUZZ_REQUIRE(word.out.size() <= 2 && !link.AwaitingWord());
      acknowledge = !acknowledge;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckBlock(input);
  RunLink(EspaRole::kMaster, input);
  RunLink(EspaRole::kSlave, input);
  return 0;
}
