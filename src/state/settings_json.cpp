/*
 * Translates between JSON object texts and lists of settings. Reading parses the text and maps
 * each member through JsonToVariant; writing fills an ordered object, so pairs keep their order
 * both ways.
 */
#include "state/settings_json.h"

#include <charconv>
#include <limits>

namespace korvela {

using Json = nlohmann::ordered_json;

TLumVariant JsonToVariant(const Json& value) {
  if (value.is_number_integer()) {
    // The parser stores non-negative integers as unsigned. Reading them as uint64_t keeps values
    // above the int64_t range from turning negative; 2147483648, one past the int32_t maximum,
    // becomes a single.
    if (value.is_number_unsigned()) {
      const auto u = value.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return static_cast<int32_t>(u);
      return static_cast<float>(u);
    }
    const auto i = value.get<int64_t>();
    if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(i);
    return static_cast<float>(i);
  }
  if (value.is_number_float()) return static_cast<float>(value.get<double>());
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>();
  return std::monostate{};
}

TLumSettings JsonToSettings(std::string_view text) {
  TLumSettings result;
  if (text.empty()) return result;
  // With exceptions switched off, a syntax error comes back as a discarded value and is reported
  // below together with texts that are valid JSON but no object.
  Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    throw SettingsJsonError("not a JSON object: " + std::string(text.substr(0, 80)));
  result.reserve(doc.size());
  for (auto it = doc.begin(); it != doc.end(); ++it) result.push_back({it.key(), JsonToVariant(it.value())});
  return result;
}

std::string SettingsToJson(const TLumSettings& settings) {
  Json doc = Json::object();
  for (const auto& s : settings) {
    // A repeated key name reuses its slot: it keeps the first position and takes the last value.
    Json& slot = doc[s.KeyName];
    if (auto* i = std::get_if<int32_t>(&s.KeyValue)) {
      slot = *i;
    } else if (auto* f = std::get_if<float>(&s.KeyValue)) {
      // Through its shortest text, so 0.1f is written 0.1 and not 0.10000000149011612.
      const std::string text = VariantToText(*f);
      double d = 0;
      std::from_chars(text.data(), text.data() + text.size(), d);
      slot = d;
    } else if (auto* b = std::get_if<bool>(&s.KeyValue)) {
      slot = *b;
    } else {
      // Text and empty values both end here; an empty value is written as "" and so reads back as
      // a string, not as empty.
      slot = VariantToText(s.KeyValue);
    }
  }
  return doc.dump();
}

}  // namespace korvela
