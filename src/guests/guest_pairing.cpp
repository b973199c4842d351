/*
 * Hands out sessions to phones that give the current six-digit code, and slows down guessing of
 * that code. Pair is the centre: it drops expired misses, refuses while a wait runs, compares the
 * code, then makes room for and records the session, whose token FindByToken later looks up. Times
 * come from one millisecond clock, now_, so misses, locks and waits can be compared with each
 * other. Pointers from the two finders point into guests_ and hold only until Pair or Remove
 * changes it.
 */
#include "guests/guest_pairing.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

#include "guests/local_network.h"

namespace korvela {
namespace {

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until the whole buffer is filled; other errors throw rather than leave part of it unfilled.
void FillRandom(uint8_t* out, size_t size) {
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    out += got;
    size -= static_cast<size_t>(got);
  }
}

// 000000 to 999999, each as likely as the others.
std::string RandomCode() {
  constexpr uint32_t kRange = 1000000;
  // 4294967295 - 967295 = 4294000000, a whole multiple of 1000000. Values from there up are drawn
  // again, since keeping them would make the low codes slightly likelier.
  constexpr uint32_t kLimit = UINT32_MAX - UINT32_MAX % kRange;
  uint32_t value = 0;
  do FillRandom(reinterpret_cast<uint8_t*>(&value), sizeof value);
  while (value >= kLimit);
  std::string code = std::to_string(value % kRange);
  // Pads with zeros on the left: 42 gives 000042.
  return std::string(6 - code.size(), '0') + code;
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  FillRandom(reinterpret_cast<uint8_t*>(raw.data()), bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  for (const char c : raw) {
    hex += kDigits[(static_cast<uint8_t>(c) >> 4) & 0xF];
    hex += kDigits[static_cast<uint8_t>(c) & 0xF];
  }
  return hex;
}

bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

TGuestPairing::TGuestPairing(std::function<int64_t()> nowMs) : now_(nowMs ? std::move(nowMs) : SteadyMs) { Renew(); }

void TGuestPairing::Renew() {
  code_ = RandomCode();
  // The host shows a new code because guessing held pairing up: what was guessed at
  // the old one counts no more, and the budget of all networks still binds.
  everywhere_.clear();
  misses_.clear();
}

void TGuestPairing::Forget(int64_t now) {
  for (auto it = misses_.begin(); it != misses_.end();) {
    Misses& m = it->second;
    while (!m.at.empty() && now - m.at.front() >= kWindowMs) m.at.pop_front();
    // A network whose misses are gone stays while its lock runs, because Pair empties the times
    // when it sets the lock.
    it = m.at.empty() && now >= m.lockedUntil ? misses_.erase(it) : std::next(it);
  }
  while (!everywhere_.empty() && now - everywhere_.front() >= kEverywhereWindowMs) everywhere_.pop_front();
}

int64_t TGuestPairing::GuessedForMs() {
  const int64_t now = now_();
  Forget(now);
  if (everywhere_.size() < static_cast<size_t>(kWrongCodesEverywhere)) return 0;
  // The wait ends when enough of the oldest have left the window.
  return everywhere_[everywhere_.size() - kWrongCodesEverywhere] + kEverywhereWindowMs - now;
}

TPairResult TGuestPairing::Pair(const std::string& address, std::string_view code, const std::string& name) {
  const int64_t now = now_();
  Forget(now);
  const std::string network = NetworkKey(address);
  auto found = misses_.find(network);
  // The phone is told the longer of its network's wait and everyone's.
  const int64_t wait = std::max(found != misses_.end() ? found->second.lockedUntil - now : 0, GuessedForMs());
  // Rounded up, so 1 ms still gives 1 second. Returning here counts no miss.
  if (wait > 0) return {TPairOutcome::LockedOut, {}, {}, static_cast<int>((wait + 999) / 1000)};
  if (!SameSecret(code, code_)) {
    everywhere_.push_back(now);
    Misses& m = misses_[network];
    m.at.push_back(now);
    if (static_cast<int>(m.at.size()) >= kWrongCodesAllowed) {
      // Misses at 0, 1, 2, 3 and 4 s lock until 64 s; with the times cleared the network then has
      // five fresh tries.
      m.at.clear();
      m.lockedUntil = now + kLockMs;
    }
    return {TPairOutcome::WrongCode, {}, {}, 0};
  }
  TPairResult result{TPairOutcome::Paired, {}, {}, 0};
  const std::string device = DeviceKey(address);
  std::vector<const TGuest*> same;  // oldest first, as paired
  for (const TGuest& g : guests_)
    if (DeviceKey(g.address) == device) same.push_back(&g);
  if (same.size() < kSessionsPerDevice && guests_.size() >= maxGuests_) return {TPairOutcome::Full, {}, {}, 0};
  // With three sessions only i = 0 qualifies, leaving two plus the new one. Ids are gathered first
  // because Remove shifts guests_, to which the pointers in same refer.
  for (size_t i = 0; i + kSessionsPerDevice <= same.size(); ++i) result.replaced.push_back(same[i]->id);
  for (const int id : result.replaced) Remove(id);
  guests_.push_back(TGuest{nextId_++, name, address, RandomHex(16), now});
  result.guest = guests_.back();
  return result;
}

const TGuest* TGuestPairing::FindByToken(std::string_view token) const {
  // Every session is compared, so the time taken says nothing of which one came close.
  const TGuest* match = nullptr;
  for (const TGuest& g : guests_)
    if (SameSecret(g.token, token)) match = &g;
  return match;
}

const TGuest* TGuestPairing::FindById(int id) const {
  const auto it = std::find_if(guests_.begin(), guests_.end(), [id](const TGuest& g) { return g.id == id; });
  return it == guests_.end() ? nullptr : &*it;
}

bool TGuestPairing::Remove(int guestId) {
  const auto it = std::find_if(guests_.begin(), guests_.end(), [guestId](const TGuest& g) { return g.id == guestId; });
  if (it == guests_.end()) return false;
  guests_.erase(it);
  return true;
}

}  // namespace korvela
