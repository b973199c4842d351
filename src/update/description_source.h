#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/update_http.h"
#include "update/update_signature.h"

namespace korvela {

// Where the update program takes an update description from. A build with an
// update key takes only a description signed with it (the signature of its exact
// bytes at its address + ".sig"), and only over https or from this computer: whoever
// serves or intercepts the description can then neither name other files nor run
// scripts. A developer build, without a key, takes any description, as it always
// has; the update program says so in the log.
class TDescriptionSource {
 public:
  // `publicKey`: 64 hexadecimal digits or base64; empty for a developer build.
  explicit TDescriptionSource(std::string_view publicKey);

  bool Keyed() const { return FKeyed; }
  // The settings every request of the update's run is made with: under a key, plain
  // http from this computer only.
  THttpSettings Settings(THttpSettings settings) const;
  // The description at `url`, at most `maxBytes` long, when it may be used;
  // otherwise nullopt and why not in `why`.
  std::optional<std::string> Fetch(const std::string& url, size_t maxBytes, const THttpSettings& settings,
                                   std::string& why) const;

 private:
  bool FKeyed;
  std::optional<TUpdateKey> FKey;  // empty in a keyed build whose key cannot be read: nothing is taken
};

}  // namespace korvela
