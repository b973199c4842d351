#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvela {

// A setting's value: empty, 32-bit integer, single-precision number, boolean or text.
using TLumVariant = std::variant<std::monostate, int32_t, float, bool, std::string>;

struct TLumSetting {
  std::string KeyName;
  TLumVariant KeyValue;
};
using TLumSettings = std::vector<TLumSetting>;

// The stored text of a value: decimal integers, "True"/"False", the shortest
// decimal text of a single (with "." as separator), strings as they are.
std::string VariantToText(const TLumVariant& value);

// Reads stored text as the type of `like`; nullopt when it does not convert or
// `like` is empty. Booleans: true when the text starts with T, t, Y or y.
std::optional<TLumVariant> TextToVariantLike(std::string_view text, const TLumVariant& like);

// Stored texts as numbers: spaces, tabs and a '+' allowed (ParseInt32 with
// TIntText::PlusAndBlanks for integers).
std::optional<float> TextToSingle(std::string_view text);

}  // namespace korvela
