#include "update/update_signature.h"

#include <sodium.h>

namespace korvela {

std::optional<TUpdateKey> ParseUpdateKey(std::string_view text) {
  TUpdateKey key{};
  size_t length = 0;
  const char* end = nullptr;
  if (text.size() == 2 * key.size()) {
    if (sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end) != 0) return {};
  } else if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end,
                               sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  // Every character must have been read: no trailing text, no short key.
  if (length != key.size() || end != text.data() + text.size()) return {};
  return key;
}

bool IsSignedBy(std::string_view description, std::string_view signature, const TUpdateKey& key) {
  static_assert(std::tuple_size_v<TUpdateKey> == crypto_sign_PUBLICKEYBYTES);
  static_assert(kUpdateSignatureSize == crypto_sign_BYTES);
  // Safe to call again and from any thread; a library that cannot start verifies nothing.
  if (sodium_init() < 0) return false;
  if (signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(description.data()), description.size(),
                                     key.data()) == 0;
}

}  // namespace korvela
