/*
 * Checks KeyDecoder, which turns input bytes fed in batches into Keys appended to a deque. It
 * holds back a cut UTF-8 sequence or escape sequence until the next batch or EndOfInput. The last
 * test covers KeyStream, which passes bytes to decoding and, once input has ended, keeps giving an
 * end-of-input key. Decode uses a fresh decoder on each call, and Show prints the decoded keys
 * when a comparison fails.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/key_stream.h"

using namespace kestrani;

namespace {

Key Char(unsigned char c) {
  return {KeyKind::kCharacter, c};
}
const Key kEnter{KeyKind::kEnter, 0};
const Key kBackspace{KeyKind::kBackspace, 0};
const Key kNoText{KeyKind::kNoText, 0};

// All batches go in order to the same decoder, so a sequence split between batches is decoded as
// it would be across reads. When ended is true, EndOfInput is called after the last batch.
std::vector<Key> Decode(std::initializer_list<std::string> batches, bool ended = false) {
  KeyDecoder decoder;
  std::deque<Key> keys;
  for (const std::string& batch : batches) decoder.Feed(batch, keys);
  if (ended) decoder.EndOfInput(keys);
  return {keys.begin(), keys.end()};
}

// Each key is shown as its kind's integer value and its character code, because Key may have no
// printer of its own.
std::string Show(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) {
    text += "[" + std::to_string(static_cast<int>(key.kind)) + ":" + std::to_string(key.character) +
            "]";
  }
  return text;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<Key> keys;
};

class KeyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoding, OneBatch) {
  const std::vector<Key> keys = Decode({GetParam().bytes});
  EXPECT_EQ(keys, GetParam().keys) << Show(keys);
}

// CR and LF give Enter, and DEL and Ctrl+H give Backspace. Other control bytes are characters.
// CSI, SS3 and Linux-console sequences each collapse to one kNoText, as does a lone ESC. After
// ESC, a byte that starts no sequence is decoded as a key of its own. A broken sequence stops at
// the control byte, which is then decoded normally. UTF-8 gives one byte where the character has
// one (ä gives 0xE4, € gives 0x80) and '?' where it does not. Invalid or overlong UTF-8 passes
// each byte through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    ::testing::Values(
        DecodeCase{"Letters", "ab", {Char('a'), Char('b')}},
        DecodeCase{"CarriageReturnIsEnter", "\r", {kEnter}},
        DecodeCase{"LineFeedIsEnter", "\n", {kEnter}},
        DecodeCase{"DeleteIsBackspace", "\x7f", {kBackspace}},
        DecodeCase{"CtrlHIsBackspace", "\b", {kBackspace}},
        DecodeCase{"CtrlCIsCharacter3", "\x03", {Char(3)}},
        DecodeCase{"CtrlZIsCharacter26", "\x1a", {Char(26)}},
        DecodeCase{"CursorUp", "\x1b[A", {kNoText}},
        DecodeCase{"CursorKeysInApplicationMode", "\x1bOB\x1bOD", {kNoText, kNoText}},
        DecodeCase{"CursorWithModifiers", "\x1b[1;5C", {kNoText}},
        DecodeCase{"FunctionKey", "\x1b[15~", {kNoText}},
        DecodeCase{"LinuxConsoleFunctionKey", "\x1b[[A", {kNoText}},
        DecodeCase{"LoneEscape", "\x1b", {kNoText}},
        DecodeCase{"TwoEscapes", "\x1b\x1b", {kNoText, kNoText}},
        DecodeCase{"AltLetterIsEscapeThenLetter", "\x1bx", {kNoText, Char('x')}},
        DecodeCase{"SequenceBetweenLetters", "a\x1b[Bb", {Char('a'), kNoText, Char('b')}},
        DecodeCase{"BrokenSequenceKeepsTheControlByte", "\x1b[1\r", {kNoText, kEnter}},
        DecodeCase{"Utf8Umlaut", "\xc3\xa4", {Char(0xE4)}},
        DecodeCase{"Utf8Euro", "\xe2\x82\xac", {Char(0x80)}},
        DecodeCase{"Utf8WithoutPlaceIsQuestionMark", "\xe4\xb8\xad", {Char('?')}},
        DecodeCase{"Latin1ByteUnchanged", "\xe4!", {Char(0xE4), Char('!')}},
        DecodeCase{"BrokenUtf8PassesBytes", "\xc3(", {Char(0xC3), Char('(')}},
        DecodeCase{"OverlongUtf8PassesBytes", "\xe0\x80\xaf", {Char(0xE0), Char(0x80), Char(0xAF)}},
        DecodeCase{"Utf8AfterEscape", "\x1b\xc3\xa4", {kNoText, Char(0xE4)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A lead byte alone gives no key until its continuation byte arrives.
TEST(KeyDecoder, Utf8CutBetweenReadsWaitsForTheRest) {
  EXPECT_EQ(Decode({"\xc3"}), std::vector<Key>{});
  EXPECT_EQ(Decode({"\xc3", "\xa4"}), std::vector<Key>{Char(0xE4)});
}

TEST(KeyDecoder, SequenceCutBetweenReadsIsOneKey) {
  EXPECT_EQ(Decode({"\x1b[1;", "5A", "z"}), (std::vector<Key>{kNoText, Char('z')}));
}

// Bytes still held back at the end come out as plain characters, one per byte.
TEST(KeyDecoder, EndOfInputHandsOutWhatWasHeldBack) {
  EXPECT_EQ(Decode({"a\xe2\x82"}, true), (std::vector<Key>{Char('a'), Char(0xE2), Char(0x82)}));
}

// Once Take sees the end, held bytes are flushed before kEndOfInput. Every later Take ignores its
// bytes and gives kEndOfInput again.
TEST(KeyStream, EndOfInputFlushesThenIsAKeyOnEveryCall) {
  KeyStream stream;
  std::deque<Key> keys;
  stream.Take("a\xc3", false, keys);
  EXPECT_EQ(std::vector<Key>(keys.begin(), keys.end()), std::vector<Key>{Char('a')});
  keys.clear();
  stream.Take("", true, keys);
  const Key end{KeyKind::kEndOfInput, 0};
  EXPECT_EQ(std::vector<Key>(keys.begin(), keys.end()), (std::vector<Key>{Char(0xC3), end}));
  keys.clear();
  stream.Take("late", false, keys);  // nothing after the end
  EXPECT_EQ(std::vector<Key>(keys.begin(), keys.end()), std::vector<Key>{end});
  EXPECT_TRUE(stream.Ended());
}

}  // namespace
