/*
 * Fetches an update description and, when a key is built in, its signature from the neighbouring
 * address, and hands the text on only after the signature has been checked against it. Both
 * requests use the same tightened settings.
 */
#include "update/description_source.h"

namespace korvela {
namespace {

// Room for a signature and more, so that one of the wrong length is read and
// refused as such rather than cut off.
constexpr size_t kMaxSignatureSize = 1024;

}  // namespace

// FKeyed records that a key was given, FKey that it could be parsed. Keeping them apart stops an
// unreadable key from passing for a developer build.
TDescriptionSource::TDescriptionSource(std::string_view publicKey)
    : FKeyed(!publicKey.empty()), FKey(ParseUpdateKey(publicKey)) {}

THttpSettings TDescriptionSource::Settings(THttpSettings settings) const {
  // Can only tighten: a restriction the caller already set stays on without a key.
  settings.httpsBeyondLoopback = settings.httpsBeyondLoopback || FKeyed;
  return settings;
}

std::optional<std::string> TDescriptionSource::Fetch(const std::string& url, size_t maxBytes,
                                                     const THttpSettings& settings, std::string& why) const {
  if (FKeyed && !FKey) {
    why = "the update key built into this program cannot be read";
    return std::nullopt;
  }
  const THttpSettings checked = Settings(settings);
  std::optional<std::string> text = HttpGetText(url, maxBytes, checked, &why);
  if (!text || !FKeyed) return text;
  const std::string signatureUrl = url + std::string(kSignatureSuffix);
  std::string signatureWhy;
  const std::optional<std::string> signature = HttpGetText(signatureUrl, kMaxSignatureSize, checked, &signatureWhy);
  if (!signature) {
    why = "no signature (" + signatureUrl + ": " + signatureWhy + ")";
    return std::nullopt;
  }
  // The check covers the text exactly as received, so it must not be altered before this point.
  if (!IsSignedBy(*text, *signature, *FKey)) {
    why = "not signed with the update key";
    return std::nullopt;
  }
  return text;
}

}  // namespace korvela
