#include "gateway/mail/mail_message.h"

#include <algorithm>

namespace kestrani {

namespace {

void EnsureGMime() {
  static const bool ready = [] {
    g_mime_init();
    return true;
  }();
  (void)ready;
}

// The bytes a memory stream holds, at most mostBytes of them.
std::string StreamBytes(GMimeStream* stream, std::size_t mostBytes) {
  const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  if (bytes == nullptr) return {};
  const std::size_t length = std::min<std::size_t>(bytes->len, mostBytes);
  return std::string(reinterpret_cast<const char*>(bytes->data), length);
}

// A piece of text without NUL as valid UTF-8 (GLib counts a NUL as invalid: the caller takes
// those out).
std::string ValidPiece(std::string_view text) {
  const gchar* end = nullptr;
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end))
    return std::string(text);
  // A character cut by the bound is no fault of the sender's: drop it rather than mark it.
  const auto valid = static_cast<std::size_t>(end - text.data());
  if (text.size() - valid < 4 &&
      g_utf8_get_char_validated(end, static_cast<gssize>(text.size() - valid)) ==
          static_cast<gunichar>(-2)) {
    return std::string(text.substr(0, valid));
  }
  gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(made);
  g_free(made);
  return out;
}

}  // namespace

GObjectPtr<GMimeMessage> ParseMail(std::string_view message) {
  EnsureGMime();
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
  if (!stream) return nullptr;
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  if (!parser) return nullptr;
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  return GObjectPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

std::string PartText(GMimePart* part, std::size_t mostBytes) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  GObjectPtr<GMimeStream> sink(g_mime_stream_mem_new());
  GObjectPtr<GMimeStream> filtered(g_mime_stream_filter_new(sink.get()));
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  if (charset != nullptr) {
    GObjectPtr<GMimeFilter> convert(g_mime_filter_charset_new(charset, "UTF-8"));
    if (convert) g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), convert.get());
  }
  g_mime_data_wrapper_write_to_stream(content, filtered.get());
  g_mime_stream_flush(filtered.get());
  return ValidUtf8(StreamBytes(sink.get(), mostBytes));
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  for (;;) {
    const std::size_t nul = text.find('\0');
    out += ValidPiece(text.substr(0, nul));
    if (nul == std::string_view::npos) return out;
    out += ' ';  // a NUL ends a C string: a blank in its place
    text.remove_prefix(nul + 1);
  }
}

std::string ValidUtf8(const char* text) {
  return text == nullptr ? std::string() : ValidUtf8(std::string_view(text));
}

}  // namespace kestrani
