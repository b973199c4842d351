#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace korvela {

// Update descriptions are signed with Ed25519 over their exact bytes; the detached
// signature (64 raw bytes) is served at the description's address + ".sig".
inline constexpr std::string_view kSignatureSuffix = ".sig";
inline constexpr size_t kUpdateSignatureSize = 64;

using TUpdateKey = std::array<unsigned char, 32>;

// A public key written as 64 hexadecimal digits or in standard base64 (44
// characters); nullopt for anything else.
std::optional<TUpdateKey> ParseUpdateKey(std::string_view text);

// True when `signature` is `key`'s signature of exactly `description`.
bool IsSignedBy(std::string_view description, std::string_view signature, const TUpdateKey& key);

}  // namespace korvela
