// Fuzzes the readers of what phones send the guest server: bodies, search queries,
// cookies, order ids and the catalogue's answers. Any input must be read or
// refused with GuestRequestError, and what is read must keep the readers' rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "guests/catalogue_fetcher.h"
#include "guests/guest_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvela;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const TPairRequest pair = ReadPairRequest("application/json", text);
    if (pair.code.size() != 6 || pair.name.empty()) __builtin_trap();
  } catch (const GuestRequestError&) {}
  try {
    const TAddRequest add = ReadAddRequest("application/json; charset=utf-8", text);
    if (!IsSongNumber(add.songNumber)) __builtin_trap();
  } catch (const GuestRequestError&) {}
  try {
    const TSearchRequest search = ReadSearchRequest(text);
    if (search.page < 1 || search.page > kMaxGuestSearchPage) __builtin_trap();
  } catch (const GuestRequestError&) {}
  try {
    if (ReadOrderId(text) < 1) __builtin_trap();
  } catch (const GuestRequestError&) {}
  const std::string token = TokenFromCookie(text);
  if (!token.empty() && token.size() != 32) __builtin_trap();
  try {
    for (const TCatalogueSong& s : ReadCataloguePage(text).songs)
      if (!IsSongNumber(s.number)) __builtin_trap();
  } catch (const std::runtime_error&) {}
  return 0;
}
