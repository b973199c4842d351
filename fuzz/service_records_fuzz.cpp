// libFuzzer target: every record reader and the service-error test on arbitrary
// bodies, plus write-then-read round trips of the name/value lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/protocol_records.h"

namespace {

// Each record starts fresh, and both the answer and the fields are dropped, so only a crash or a
// sanitizer report can fail here.
template <class T>
void Read(std::string_view text) {
  T record;
  korvela::FromJson(text, record);
}

template <class T>
void RoundTrip(std::string_view text) {
  T list;
  // Text the reader refuses has nothing to compare, so it ends the check without a failure.
  if (!korvela::FromJson(text, list)) return;
  T again;
  korvela::FromJson(korvela::ToJson(list), again);
  // The two lists are compared, not the texts, so spacing in the input does not matter; T needs
  // operator== for this.
  if (!(again == list)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  korvela::HasServiceError(text);
  Read<korvela::TAppConfigResult>(text);
  Read<korvela::TLoginResult>(text);
  Read<korvela::TSongAddrResult>(text);
  Read<korvela::TNotifyMyStatusResult>(text);
  Read<korvela::TDetectorResult>(text);
  Read<korvela::TKxUser>(text);
  Read<korvela::TUpgradeInfo>(text);
  RoundTrip<korvela::TAppUrls>(text);
  RoundTrip<korvela::TUserRights>(text);
  RoundTrip<korvela::TUserActions>(text);
  return 0;
}
