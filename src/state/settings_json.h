#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "state/setting_value.h"

namespace korvela {

// Raised when a settings text is not a JSON object.
class SettingsJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One JSON value: a number that fits a 32-bit integer becomes an integer, other
// numbers a single; strings and booleans as they are; anything else empty.
TLumVariant JsonToVariant(const nlohmann::ordered_json& value);

// The pairs of a JSON object text in document order; "" gives none.
// Throws SettingsJsonError when the text is not a JSON object.
TLumSettings JsonToSettings(std::string_view text);

// A JSON object text with one pair per entry, in order.
std::string SettingsToJson(const TLumSettings& settings);

}  // namespace korvela
