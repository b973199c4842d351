#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvela {

// What a phone may send, read strictly: anything else is refused with the status
// and reason to answer.
class GuestRequestError : public std::runtime_error {
 public:
  GuestRequestError(int status, const std::string& reason) : std::runtime_error(reason), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

inline constexpr size_t kMaxGuestBodyBytes = 4096;
inline constexpr size_t kMaxGuestNameChars = 24;
inline constexpr size_t kMaxGuestQueryChars = 64;
inline constexpr int kMaxGuestSearchPage = 500;
inline constexpr const char* kGuestCookieName = "korvela_guest";

struct TPairRequest {
  std::string code;  // six digits
  std::string name;  // composed (NFC), trimmed, 1 to 24 characters, no control or format characters
};

struct TAddRequest {
  std::string songNumber;  // letters, digits, "-" and "_", at most 32
  bool top = false;        // right after the song that plays
};

struct TSearchRequest {
  std::string q;           // at most 64 characters
  std::string by = "all";  // all | title | singer | initials
  std::string lang;        // a language code or empty
  int page = 1;
};

// A JSON body: its content type must be JSON, its size at most kMaxGuestBodyBytes.
TPairRequest ReadPairRequest(std::string_view contentType, std::string_view body);
TAddRequest ReadAddRequest(std::string_view contentType, std::string_view body);
// The query of a search ("q=...&by=...&page=..."), percent-encoded as in a URL.
TSearchRequest ReadSearchRequest(std::string_view query);
// The order id of "/api/orders/<id>".
int ReadOrderId(std::string_view text);
// The session token in a Cookie header; "" when there is none of the right form.
std::string TokenFromCookie(std::string_view cookieHeader);
// Whether a song number has the form the catalogue uses.
bool IsSongNumber(std::string_view text);

}  // namespace korvela
