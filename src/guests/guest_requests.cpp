/*
 * Turns what a phone sends into checked request structs, or throws GuestRequestError with the
 * status and reason to send back. The JSON readers share ReadJsonObject for type, size and syntax,
 * then check the members they need; the search reader walks the query pair by pair. Nothing here
 * keeps state between calls. Names and search texts are decoded and normalised or trimmed before
 * they are measured, so the limits apply to the form that is returned.
 */
#include "guests/guest_requests.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/trim.h"

namespace korvela {
namespace {

using Json = nlohmann::json;

// Compares only the part before the semicolon, in lower case: "Application/JSON; charset=utf-8"
// passes. The type and size are checked before the parser sees the body.
Json ReadJsonObject(std::string_view contentType, std::string_view body) {
  std::string type(Trim(contentType.substr(0, contentType.find(';'))));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  if (type != "application/json") throw GuestRequestError(415, "the body must be application/json");
  if (body.size() > kMaxGuestBodyBytes) throw GuestRequestError(413, "the body is too large");
  // Invalid UTF-8 inside strings is a parse error too.
  Json object = Json::parse(body, nullptr, false);
  // With exceptions turned off a syntax error yields a discarded value, which is no object either,
  // so one test covers both cases.
  if (!object.is_object()) throw GuestRequestError(400, "the body must be a JSON object");
  return object;
}

// The reference points into object, which must outlive its use.
const std::string& StringMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) throw GuestRequestError(400, std::string(name) + " must be a string");
  return it->get_ref<const std::string&>();
}

// Counts the bytes that do not continue a character: é is C3 A9, two bytes, and counts as one.
size_t CharCount(std::string_view utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool HasControl(std::string_view utf8) {
  // Only ASCII controls: the text is valid UTF-8, so no byte below 0x80 is part of another character.
  return std::any_of(utf8.begin(), utf8.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A name as others will see it: trimmed, in its composed form (NFC), so that one name
// has one spelling, and refused when it holds a control or format character
// (bidirectional overrides, zero-width characters and the like) or a line or paragraph
// separator, with which it could show as someone else's, or when it is only spaces;
// "" when refused.
std::string ShownName(std::string_view utf8) {
  utf8 = Trim(utf8);
  if (utf8.find('\0') != std::string_view::npos) return "";  // the normaliser would stop there
  // The length is passed because a view need not end in a zero byte; the result does, so the loop
  // below can stop at it. Null means invalid UTF-8.
  std::unique_ptr<char, decltype(&g_free)> composed(
      g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFC), g_free);
  if (!composed) return "";
  bool visible = false;
  for (const char* p = composed.get(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    switch (g_unichar_type(c)) {
      case G_UNICODE_CONTROL:
      case G_UNICODE_FORMAT:
      case G_UNICODE_LINE_SEPARATOR:
      case G_UNICODE_PARAGRAPH_SEPARATOR: return "";
      default: visible = visible || !g_unichar_isspace(c);
    }
  }
  return visible ? composed.get() : "";
}

// A query parameter's value, percent-decoded; a value that is not valid UTF-8 is refused.
std::string Decoded(std::string_view raw) {
  std::string plus(raw);
  // Plus signs go first, so that an encoded one survives: a+b%2Bc becomes "a b+c".
  std::replace(plus.begin(), plus.end(), '+', ' ');
  std::unique_ptr<char, decltype(&g_free)> out(g_uri_unescape_string(plus.c_str(), nullptr), g_free);
  if (!out || !g_utf8_validate(out.get(), -1, nullptr)) throw GuestRequestError(400, "a parameter is not valid text");
  return out.get();
}

}  // namespace

bool IsSongNumber(std::string_view text) {
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

TPairRequest ReadPairRequest(std::string_view contentType, std::string_view body) {
  const Json object = ReadJsonObject(contentType, body);
  TPairRequest r;
  r.code = StringMember(object, "code");
  // Kept as text, since leading zeros belong to the code.
  if (r.code.size() != 6 || !std::all_of(r.code.begin(), r.code.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw GuestRequestError(400, "code must be six digits");
  // The JSON reader has checked that the text is UTF-8; the length counts composed characters.
  r.name = ShownName(StringMember(object, "name"));
  if (r.name.empty() || CharCount(r.name) > kMaxGuestNameChars)
    throw GuestRequestError(400, "name must be 1 to 24 characters, none of them a control or format character");
  return r;
}

TAddRequest ReadAddRequest(std::string_view contentType, std::string_view body) {
  const Json object = ReadJsonObject(contentType, body);
  TAddRequest r;
  r.songNumber = StringMember(object, "song");
  if (!IsSongNumber(r.songNumber)) throw GuestRequestError(400, "song must be a song number");
  // An absent top means false, but a null one is refused.
  if (const auto top = object.find("top"); top != object.end()) {
    if (!top->is_boolean()) throw GuestRequestError(400, "top must be true or false");
    r.top = top->get<bool>();
  }
  return r;
}

// A key given twice keeps its last value, empty pairs are skipped, and a key without = has an
// empty value. For q=abba&page=2 the first turn takes q=abba and leaves page=2.
TSearchRequest ReadSearchRequest(std::string_view query) {
  if (query.size() > 1024) throw GuestRequestError(414, "the query is too long");
  TSearchRequest r;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const std::string value = Decoded(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (key == "q") {
      r.q = std::string(Trim(value));
      if (CharCount(r.q) > kMaxGuestQueryChars || HasControl(r.q)) throw GuestRequestError(400, "q is too long");
    } else if (key == "by") {
      if (value != "all" && value != "title" && value != "singer" && value != "initials")
        throw GuestRequestError(400, "by must be all, title, singer or initials");
      r.by = value;
    } else if (key == "lang") {
      // An empty value passes as well, the same as leaving lang out.
      if (value.size() > 16 || !std::all_of(value.begin(), value.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
          }))
        throw GuestRequestError(400, "lang must be a language code");
      r.lang = value;
    } else if (key == "page") {
      // Shares the order id rules, so page=0, page=2x and an empty page are refused.
      r.page = ReadOrderId(value);
      if (r.page > kMaxGuestSearchPage) throw GuestRequestError(400, "page is too large");
    } else {
      throw GuestRequestError(400, "unknown parameter");
    }
  }
  return r;
}

int ReadOrderId(std::string_view text) {
  int value = 0;
  // At most nine digits, so 999999999 is the largest and fits an int. Comparing end with the end
  // of the text refuses 12a, and text.empty() comes first because front() needs a character.
  // Leading zeros are accepted: 007 is 7.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text.size() > 9 || error != std::errc() || end != text.data() + text.size() || value < 1 ||
      text.front() == '+' || text.front() == '-')
    throw GuestRequestError(400, "not a number");
  return value;
}

std::string TokenFromCookie(std::string_view header) {
  while (!header.empty()) {
    const size_t semi = header.find(';');
    const std::string_view part = Trim(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    const size_t eq = part.find('=');
    if (eq == std::string_view::npos || Trim(part.substr(0, eq)) != kGuestCookieName) continue;
    const std::string_view value = Trim(part.substr(eq + 1));
    // The first cookie of this name decides: if its value is not 32 lower-case hex digits, the
    // form RandomHex(16) writes, the answer is "" and later ones are not looked at.
    if (value.size() == 32 && std::all_of(value.begin(), value.end(),
                                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      return std::string(value);
    return "";
  }
  return "";
}

}  // namespace korvela
