/*
 * Writes JSON straight into a string, without building a document tree. AppendQuoted does the
 * escaping for JsonQuote and for the names and string values of JsonObjectWriter, which puts the
 * commas and colons between them. JSON handed in ready-made, to Raw or JsonArrayText, is inserted
 * unchecked, so the caller must pass complete values.
 */
#include "state/json_text_writer.h"

#include <cstdio>

#include "platform/utf8_decode.h"

namespace korvela {
namespace {

void AppendUnit(std::string& out, unsigned unit) {
  char buf[16];  // room for any unsigned, though a unit is at most 0xFFFF
  std::snprintf(buf, sizeof buf, "\\u%04X", unit);
  out += buf;
}

// Answers false and leaves `out` alone when the character has no short form, so the caller picks
// another way to write it. `slash` tells whether "/" is escaped.
bool AppendShortEscape(std::string& out, char32_t c, bool slash) {
  switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '/':
      if (!slash) return false;
      out += "\\/";
      return true;
    case '\b': out += "\\b"; return true;
    case '\t': out += "\\t"; return true;
    case '\n': out += "\\n"; return true;
    case '\f': out += "\\f"; return true;
    case '\r': out += "\\r"; return true;
    default: return false;
  }
}

}  // namespace

namespace {

void AppendQuoted(std::string& out, std::string_view text, JsonEscape mode) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  if (mode == JsonEscape::Plain) {
    // Runs of characters that stay as they are go in whole.
    size_t run = 0;
    // `run` marks the first byte not yet copied and `i` moves ahead of it. For ab"cd the quote at
    // 2 flushes "ab", the escape follows, `run` becomes 3, and the append after the loop adds
    // "cd".
    for (size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      const size_t start = i;
      if (c >= 0x80) {
        // Valid sequences stay; a malformed byte becomes U+FFFD, so the text stays
        // UTF-8 (a reader of invalid UTF-8 would drop what follows).
        constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
        // NextCodePoint moves `i` past what it read. A real U+FFFD in the text decodes to the same
        // value as a malformed byte, so the source bytes are compared to tell them apart; valid
        // sequences stay in the current run.
        if (NextCodePoint(text, i) != kReplacementCharacter || text.substr(start, i - start) == kReplacement) continue;
        out.append(text, run, start - run);
        out += kReplacement;
      } else {
        out.append(text, run, start - run);
        ++i;
        if (!AppendShortEscape(out, c, false)) AppendUnit(out, c);
      }
      run = i;
    }
    out.append(text, run, text.size() - run);
  } else {
    for (size_t i = 0; i < text.size();) {
      const char32_t c = NextCodePoint(text, i);
      if (AppendShortEscape(out, c, true)) continue;
      if (c >= 32 && c <= 127) {
        out += static_cast<char>(c);
      } else if (c > 0xFFFF) {
        // Characters above 0xFFFF need a surrogate pair. U+1F600 leaves v = 0xF600; its upper bits
        // 0x3D give D83D and its low ten bits 0x200 give DE00.
        const char32_t v = c - 0x10000;
        AppendUnit(out, 0xD800 + (v >> 10));
        AppendUnit(out, 0xDC00 + (v & 0x3FF));
      } else {
        AppendUnit(out, c);
      }
    }
  }
  out += '"';
}

}  // namespace

std::string JsonQuote(std::string_view text, JsonEscape mode) {
  std::string out;
  AppendQuoted(out, text, mode);
  return out;
}

void JsonObjectWriter::Name(std::string_view name) {
  // A length of 1 means that only the opening brace is there, so the first member gets no comma.
  if (text_.size() > 1) text_ += ',';
  AppendQuoted(text_, name, mode_);
  text_ += ':';
}

JsonObjectWriter& JsonObjectWriter::String(std::string_view name, std::string_view value) {
  Name(name);
  AppendQuoted(text_, value, mode_);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Integer(std::string_view name, int64_t value) {
  Name(name);
  text_ += std::to_string(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Boolean(std::string_view name, bool value) {
  Name(name);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Raw(std::string_view name, std::string_view json) {
  Name(name);
  text_ += json;
  return *this;
}

std::string JsonArrayText(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += elements[i];
  }
  return out + "]";
}

}  // namespace korvela
