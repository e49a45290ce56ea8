#include "gateway/espa/espa_block.h"

#include <array>

namespace kestrani {

namespace {

constexpr std::size_t kFieldCount = 8;

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::size_t MostValueBytes(EspaField field) {
  if (field == EspaField::kCallAddress) return kMostEspaCallAddressBytes;
  if (field == EspaField::kMessage) return kMostEspaMessageBytes;
  return kMostEspaValueBytes;
}

std::optional<EspaBlockError> HeaderError(char header) {
  switch (header) {
    case '1':
    case '2':
    case '3':
      return std::nullopt;
    case '4':
    case '5':
    case '7':
    case '9':
      return EspaBlockError::kUnsupportedHeader;
    default:
      return EspaBlockError::kUnknownHeader;
  }
}

EspaParse Failed(EspaBlockError error) {
  EspaParse parse;
  parse.error = error;
  return parse;
}

// One record, <data identifier> US <value>, into record; the error when it is not one.
std::optional<EspaBlockError> ReadRecord(std::string_view text, EspaRecord& record) {
  if (text.size() < 2 || text[1] != kEspaUs) return EspaBlockError::kMalformed;
  const std::string_view value = text.substr(2);
  for (const char c : value) {
    if (IsControl(c)) return EspaBlockError::kMalformed;
  }
  if (text[0] < '1' || text[0] > '8') {
    return IsControl(text[0]) ? EspaBlockError::kMalformed : EspaBlockError::kUnknownField;
  }
  record.field = static_cast<EspaField>(text[0]);
  if (value.size() > MostValueBytes(record.field)) return EspaBlockError::kValueTooLong;
  record.value.assign(value);
  return std::nullopt;
}

// The records between STX and ETX.
EspaParse ReadRecords(EspaHeader header, std::string_view text) {
  EspaParse parse;
  EspaBlock block;
  block.header = header;
  std::array<bool, kFieldCount> seen{};
  while (true) {
    const std::size_t end = text.find(kEspaRs);
    EspaRecord record;
    if (const auto error = ReadRecord(text.substr(0, end), record)) return Failed(*error);
    bool& again = seen[static_cast<std::size_t>(static_cast<char>(record.field) - '1')];
    if (again) return Failed(EspaBlockError::kMalformed);
    again = true;
    block.records.push_back(std::move(record));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  parse.block = std::move(block);
  return parse;
}

}  // namespace

std::optional<std::string_view> EspaBlock::Value(EspaField field) const {
  for (const EspaRecord& record : records) {
    if (record.field == field) return std::string_view(record.value);
  }
  return std::nullopt;
}

char EspaBcc(std::string_view afterSoh) {
  unsigned char bcc = 0;
  for (const char c : afterSoh) bcc ^= static_cast<unsigned char>(c);
  return static_cast<char>(bcc & 0x7F);
}

EspaParse ParseEspaBlock(std::string_view bytes) {
  // SOH h STX r US ETX BCC at the least.
  if (bytes.size() < 7 || bytes.size() > kMostEspaBlockBytes || bytes.front() != kEspaSoh ||
      bytes[bytes.size() - 2] != kEspaEtx) {
    return Failed(EspaBlockError::kMalformed);
  }
  const std::string_view checked = bytes.substr(1, bytes.size() - 2);
  if (EspaBcc(checked) != bytes.back()) return Failed(EspaBlockError::kBadBcc);
  if (bytes[2] != kEspaStx) return Failed(EspaBlockError::kMalformed);
  if (const auto error = HeaderError(bytes[1])) return Failed(*error);
  return ReadRecords(static_cast<EspaHeader>(bytes[1]), checked.substr(2, checked.size() - 3));
}

std::string BuildEspaBlock(const EspaBlock& block) {
  std::string bytes;
  bytes.push_back(kEspaSoh);
  bytes.push_back(static_cast<char>(block.header));
  bytes.push_back(kEspaStx);
  for (std::size_t i = 0; i < block.records.size(); ++i) {
    if (i > 0) bytes.push_back(kEspaRs);
    bytes.push_back(static_cast<char>(block.records[i].field));
    bytes.push_back(kEspaUs);
    bytes.append(block.records[i].value);
  }
  bytes.push_back(kEspaEtx);
  bytes.push_back(EspaBcc(std::string_view(bytes).substr(1)));
  return bytes;
}

std::string_view EspaBlockErrorName(EspaBlockError error) {
  switch (error) {
    case EspaBlockError::kBadBcc:
      return "bad BCC";
    case EspaBlockError::kMalformed:
      return "malformed";
    case EspaBlockError::kUnsupportedHeader:
      return "header not supported";
    case EspaBlockError::kUnknownHeader:
      return "unknown header";
    case EspaBlockError::kUnknownField:
      return "unknown data identifier";
    case EspaBlockError::kValueTooLong:
      return "value too long";
  }
  return "";
}

}  // namespace kestrani
