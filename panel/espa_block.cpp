#include "panel/espa_block.h"

namespace kestrani::panel {

char EspaBcc(std::string_view afterSohThroughEtx) {
  unsigned char bcc = 0;
  for (const char byte : afterSohThroughEtx) bcc ^= static_cast<unsigned char>(byte);
  return static_cast<char>(bcc & 0x7F);
}

std::string EspaBlock(char header, const std::vector<EspaRecord>& records) {
  std::string body(1, header);
  body += espa::kStx;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) body += espa::kRs;
    body += records[i].first;
    body += espa::kUs;
    body += records[i].second;
  }
  body += espa::kEtx;
  return std::string(1, espa::kSoh) + body + EspaBcc(body);
}

EspaReceivedBlock ParseEspaBody(std::string_view body) {
  EspaReceivedBlock block;
  const std::size_t stx = body.find(espa::kStx);
  block.header = std::string(body.substr(0, stx));
  if (stx == std::string_view::npos) return block;
  std::string_view rest = body.substr(stx + 1);
  if (!rest.empty() && rest.back() == espa::kEtx) rest.remove_suffix(1);
  while (!rest.empty()) {
    const std::size_t rs = rest.find(espa::kRs);
    const std::string_view record = rest.substr(0, rs);
    if (record.size() >= 2 && record[1] == espa::kUs) {
      block.records.emplace_back(record[0], std::string(record.substr(2)));
    }
    if (rs == std::string_view::npos) break;
    rest.remove_prefix(rs + 1);
  }
  return block;
}

void EspaBlockReader::Begin() {
  active_ = true;
  awaitingBcc_ = false;
  body_.clear();
}

EspaBlockReader::Step EspaBlockReader::Take(char byte) {
  if (awaitingBcc_) {
    active_ = false;
    block_ = ParseEspaBody(body_);
    block_.bccRight = (byte & 0x7F) == EspaBcc(body_);
    return Step::kComplete;
  }
  if (byte == espa::kSoh) {
    Begin();
    return Step::kMore;
  }
  body_ += byte;
  if (byte == espa::kEtx) {
    awaitingBcc_ = true;
  } else if (body_.size() >= kEspaLongestBlock) {
    active_ = false;
    body_.clear();
    return Step::kDropped;
  }
  return Step::kMore;
}

}  // namespace kestrani::panel
