#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvela {

// A phone that gave the right code: its session token is its only credential.
struct TGuest {
  int id = 0;
  std::string name;     // who sings the songs it adds
  std::string address;  // where it paired from, shown to the host
  std::string token;    // 32 hex digits (128 random bits)
  int64_t pairedAtMs = 0;
};

enum class TPairOutcome { Paired, WrongCode, LockedOut };

struct TPairResult {
  TPairOutcome outcome = TPairOutcome::WrongCode;
  TGuest guest;               // when paired
  int retryAfterSeconds = 0;  // when locked out
};

// The pairing of phones with the program: the six-digit code shown on the screen,
// the sessions it gave out, and the lock-out of an address that keeps guessing.
// Nothing of it is stored: a restart of the guest server ends every session.
// Main thread only.
class TGuestPairing {
 public:
  static constexpr int kWrongCodesAllowed = 5;  // within kWindowMs; the next waits
  static constexpr int64_t kWindowMs = 60000;
  static constexpr int64_t kLockMs = 60000;

  explicit TGuestPairing(std::function<int64_t()> nowMs = {});

  const std::string& Code() const { return code_; }
  // A new code; phones already paired stay paired.
  void Renew();
  // A right code pairs the phone under `name`; a wrong one counts against the
  // address, and an address with too many wrong codes is refused until its wait ends.
  TPairResult Pair(const std::string& address, std::string_view code, const std::string& name);
  const TGuest* FindByToken(std::string_view token) const;
  const TGuest* FindById(int id) const;
  // Ends a phone's session at once; false when there is no such phone.
  bool Remove(int guestId);
  const std::vector<TGuest>& Guests() const { return guests_; }

 private:
  struct Misses {
    std::deque<int64_t> at;
    int64_t lockedUntil = 0;
  };
  void Forget(int64_t now);

  std::function<int64_t()> now_;
  std::string code_;
  std::vector<TGuest> guests_;
  std::map<std::string, Misses> misses_;
  int nextId_ = 1;
};

// Random bytes from the kernel, as hex digits (two per byte).
std::string RandomHex(size_t bytes);
// Equality of two texts in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace korvela
