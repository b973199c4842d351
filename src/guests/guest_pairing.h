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

enum class TPairOutcome { Paired, WrongCode, LockedOut, Full };

struct TPairResult {
  TPairOutcome outcome = TPairOutcome::WrongCode;
  TGuest guest;               // when paired
  std::vector<int> replaced;  // when paired: the older sessions of its address this one ended
  int retryAfterSeconds = 0;  // when locked out
};

// The pairing of phones with the program: the six-digit code shown on the screen,
// the sessions it gave out, and the limits on guessing the code and on sessions.
// Nothing of it is stored: a restart of the guest server ends every session.
// Main thread only.
class TGuestPairing {
 public:
  // One network (an IPv4 address, an IPv6 /64, all of loopback) that gives five
  // wrong codes within a minute waits a minute.
  static constexpr int kWrongCodesAllowed = 5;
  static constexpr int64_t kWindowMs = 60000;
  static constexpr int64_t kLockMs = 60000;
  // And all of them together: the code is one of 1,000,000. At most 10 wrong codes
  // are compared in any 6 minutes, so at most 10 x 60 / 6 = 100 in any hour however
  // many addresses guess, and the chance of finding the code within an hour is at
  // most 100 / 1,000,000 = 1 in 10,000. When they are spent everyone waits (the
  // host sees it) until the oldest leaves the 6 minutes or a new code is shown.
  static constexpr int kWrongCodesEverywhere = 10;
  static constexpr int64_t kEverywhereWindowMs = 6 * 60000;
  // One device keeps at most this many sessions (a second browser, a page opened
  // again); a new one from it ends its oldest.
  static constexpr size_t kSessionsPerDevice = 3;
  static constexpr size_t kDefaultMaxGuests = 32;

  explicit TGuestPairing(std::function<int64_t()> nowMs = {});

  const std::string& Code() const { return code_; }
  // A new code: the wrong codes counted, everywhere and per network, start again;
  // phones already paired stay paired.
  void Renew();
  // A right code pairs the phone under `name` (unless `maxGuests` phones are paired
  // and none of them is this device's); a wrong one counts against the address's
  // network and against all. While either has too many, no code is compared.
  TPairResult Pair(const std::string& address, std::string_view code, const std::string& name);
  const TGuest* FindByToken(std::string_view token) const;
  const TGuest* FindById(int id) const;
  // Ends a phone's session at once; false when there is no such phone.
  bool Remove(int guestId);
  const std::vector<TGuest>& Guests() const { return guests_; }

  void SetMaxGuests(size_t most) { maxGuests_ = most; }
  size_t MaxGuests() const { return maxGuests_; }
  // Whether the wrong codes of all addresses are spent, and for how long still (ms).
  bool Guessed() { return GuessedForMs() > 0; }
  int64_t GuessedForMs();

 private:
  struct Misses {
    std::deque<int64_t> at;
    int64_t lockedUntil = 0;
  };
  void Forget(int64_t now);

  std::function<int64_t()> now_;
  std::string code_;
  std::vector<TGuest> guests_;
  std::map<std::string, Misses> misses_;  // by network
  std::deque<int64_t> everywhere_;        // every wrong code within kEverywhereWindowMs
  size_t maxGuests_ = kDefaultMaxGuests;
  int nextId_ = 1;
};

// Random bytes from the kernel, as hex digits (two per byte).
std::string RandomHex(size_t bytes);
// Equality of two texts in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace korvela
