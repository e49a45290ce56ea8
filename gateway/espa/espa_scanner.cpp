#include "gateway/espa/espa_scanner.h"

#include <utility>

namespace kestrani {

namespace {

bool IsStation(char c) {
  return c >= '0' && c <= '9';
}

// The link's control characters, which stand alone on the line and never inside a block.
bool IsLinkControl(char c) {
  return c == kEspaEot || c == kEspaEnq || c == kEspaAck || c == kEspaNak;
}

EspaToken Token(EspaToken::Kind kind) {
  EspaToken token;
  token.kind = kind;
  return token;
}

}  // namespace

std::optional<EspaToken> EspaScanner::Take(char byte) {
  if (where_ == Where::kBcc) return TakeInBlock(byte);  // the BCC may be any byte, SOH too
  if (where_ == Where::kBlock && IsLinkControl(byte)) {
    // No block holds one: what began with SOH was noise, and the byte is the peer's.
    where_ = Where::kOutside;
    block_.clear();
    last_ = before_ = 0;
    return TakeOutside(byte);
  }
  if (byte == kEspaSoh) {
    where_ = Where::kBlock;
    block_.assign(1, byte);
    return std::nullopt;
  }
  if (where_ == Where::kOutside) return TakeOutside(byte);
  if (where_ == Where::kOverlong) {
    if (byte != kEspaEot && byte != kEspaEnq) return std::nullopt;
    where_ = Where::kOutside;
    last_ = before_ = 0;
    return TakeOutside(byte);
  }
  return TakeInBlock(byte);
}

std::optional<EspaToken> EspaScanner::TakeInBlock(char byte) {
  block_.push_back(byte);
  if (where_ == Where::kBcc) {
    where_ = Where::kOutside;
    last_ = before_ = 0;
    EspaToken token = Token(EspaToken::Kind::kBlock);
    token.block = std::move(block_);
    block_.clear();
    return token;
  }
  if (byte == kEspaEtx) {
    where_ = Where::kBcc;
  } else if (block_.size() + 1 >= kMostEspaBlockBytes) {  // no room for ETX and BCC
    where_ = Where::kOverlong;
    block_.clear();
    return Token(EspaToken::Kind::kOverlong);
  }
  return std::nullopt;
}

std::optional<EspaToken> EspaScanner::TakeOutside(char byte) {
  std::optional<EspaToken> token;
  if (byte == kEspaEot) {
    token = Token(EspaToken::Kind::kEot);
  } else if (byte == kEspaAck) {
    token = Token(EspaToken::Kind::kAck);
  } else if (byte == kEspaNak) {
    token = Token(EspaToken::Kind::kNak);
    if (IsStation(last_)) token->station = last_;
  } else if (byte == kEspaEnq && IsStation(last_)) {
    token = Token(EspaToken::Kind::kEnquiry);
    token->station = last_;
    token->afterEot = before_ == kEspaEot;
  }
  before_ = last_;
  last_ = byte;
  return token;
}

}  // namespace kestrani
