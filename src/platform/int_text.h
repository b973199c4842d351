#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvela {

// How much a 32-bit integer text may carry besides its digits and an optional '-'.
enum class TIntText {
  Exact,          // nothing: the media host's records, what the program writes itself
  PlusSign,       // a leading '+': the service's numbers sent as texts
  PlusAndBlanks,  // a leading '+' and spaces or tabs around: numbers in files that
                  // were written by hand or by other programs (the settings file,
                  // the play database's texts, the update description)
};

// A whole decimal number in the 32-bit range; nullopt for anything else (empty,
// fractions, hexadecimal, other characters, out of range).
std::optional<int32_t> ParseInt32(std::string_view text, TIntText allowed = TIntText::Exact);

}  // namespace korvela
