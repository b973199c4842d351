/*
 * Builds script lines from a format and typed arguments. FormatScript walks the format once and
 * hands each argument to the helper for its placeholder; numbers go through FormatGeneral, and
 * text inside quotes through JsStringEscape. Inserted text is not scanned again, so a "%d" within
 * a song title stays as it is.
 */
#include "bridge/ui_script.h"

#include <glib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvela {
namespace {

// A floating value is cut toward zero, 2.9 to "2" and -2.9 to "-2". NaN and infinities become "0"
// because casting them to an integer is undefined.
std::string IntegerText(const TScriptArg& arg) {
  const auto& v = arg.Value();
  if (const int64_t* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&v))
    return std::isfinite(*d) ? std::to_string(static_cast<int64_t>(*d)) : "0";
  return std::get<std::string>(v);
}

std::string NumberText(const TScriptArg& arg) {
  const auto& v = arg.Value();
  if (const double* d = std::get_if<double>(&v)) return FormatGeneral(*d);
  if (const int64_t* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  return std::get<std::string>(v);
}

std::string Text(const TScriptArg& arg) {
  const auto& v = arg.Value();
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  if (const int64_t* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  return FormatGeneral(std::get<double>(v));
}

void AppendUnit(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04X", unit);
  out += buf;
}

// Escapes a run of valid UTF-8.
void AppendEscaped(std::string& out, std::string_view valid) {
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      AppendUnit(out, c);
    } else if (c == 0xE2 && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(valid[i + 2]) == 0xA8 || static_cast<unsigned char>(valid[i + 2]) == 0xA9)) {
      // The line and paragraph separators end a script line in older engines.
      AppendUnit(out, 0x2000 + static_cast<unsigned char>(valid[i + 2]) - 0x80);
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string FormatGeneral(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Catches negative zero too, which would otherwise keep its sign.
  if (value == 0) return "0";
  // 15 significant digits, rounded, as "d.dddddddddddddde±x"; to_chars is the
  // same under every locale (GTK sets the user's, which may write a comma).
  char buf[40];
  // Fourteen digits after the point plus one before it make 15, so 0.1 + 0.2 comes out as "0.3"
  // once trailing zeros are dropped.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  if (ec != std::errc()) return "0";
  const std::string_view text(buf, static_cast<size_t>(end - buf));
  const size_t e = text.find('e');
  const bool negative = text[0] == '-';
  std::string digits;
  for (char c : text.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // The exponent is read after rounding, so a value that rounds up to 1E15 already takes this
  // form.
  if (exponent < -5 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
    return out;
  }
  // 0.00125 has digits "125" and exponent -3, so two zeros go between the point and the digits.
  if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  const size_t integerDigits = static_cast<size_t>(exponent) + 1;
  // 1200 has digits "12" and exponent 3, so two of its four integer digits are zeros to add back;
  // 12.5 takes the last line and is split after two digits.
  if (digits.size() <= integerDigits) return out + digits + std::string(integerDigits - digits.size(), '0');
  return out + digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
}

std::string JsStringEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* stop = text.data() + text.size();
  while (p < stop) {
    const gchar* validEnd = nullptr;
    // Stops at the first byte that is not valid UTF-8 and also at a NUL, since a length is given.
    // The run before it is escaped, then that one byte is replaced and skipped, so the loop moves
    // on even when the run is empty.
    g_utf8_validate_len(p, static_cast<gsize>(stop - p), &validEnd);
    AppendEscaped(out, std::string_view(p, static_cast<size_t>(validEnd - p)));
    p = validEnd;
    if (p >= stop) break;
    if (*p == '\0') AppendUnit(out, 0);
    else out += "\xEF\xBF\xBD";
    ++p;
  }
  return out;
}

std::string FormatScript(std::string_view format, const std::vector<TScriptArg>& args) {
  std::string out;
  size_t next = 0;
  // Gives null once the arguments run out; the placeholder then writes nothing, and surplus
  // arguments are ignored.
  auto take = [&]() -> const TScriptArg* { return next < args.size() ? &args[next++] : nullptr; };
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    const char kind = format[++i];
    if (kind == '%') {
      out += '%';
    } else if (kind == 'd') {
      if (const TScriptArg* arg = take()) out += IntegerText(*arg);
    } else if (kind == 'g') {
      if (const TScriptArg* arg = take()) out += NumberText(*arg);
    } else if (kind == 's') {
      // Here i is at the 's', so i - 2 is the character before the '%'. Both neighbours must be
      // quotes: in "a%s" with the quotes further out, the text goes in unescaped.
      const bool quoted = i >= 2 && format[i - 2] == '"' && i + 1 < format.size() && format[i + 1] == '"';
      if (const TScriptArg* arg = take()) out += quoted ? JsStringEscape(Text(*arg)) : Text(*arg);
    } else {
      // An unknown placeholder is copied as written and uses up no argument.
      out += '%';
      out += kind;
    }
  }
  return out;
}

}  // namespace korvela
