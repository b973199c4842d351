// The rules of song requests from phones that need no server: which addresses are
// the local network, pairing and its lock-out, the readers of what phones send,
// the catalogue's answers and the QR code.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "guests/catalogue_fetcher.h"
#include "guests/guest_pairing.h"
#include "guests/guest_requests.h"
#include "guests/local_network.h"
#include "guests/own_host.h"
#include "guests/qr_code.h"

namespace korvela {
namespace {

// The rows sit on both sides of each range's edge: 172.16 and 172.31 are inside while 172.15 and
// 172.32 are out, febf::1 is still link-local while fec0::1 is not. An IPv4 address mapped into
// IPv6 is judged by the IPv4 part. Text that is not a complete address, a host name included,
// counts as not local.
TEST(GuestRules, OnlyLocalNetworkAddressesAreLocal) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"172.16.0.1", true},
      {"172.31.255.254", true},
      {"172.15.0.1", false},
      {"172.32.0.1", false},
      {"192.168.1.20", true},
      {"192.169.1.20", false},
      {"169.254.3.4", true},
      {"8.8.8.8", false},
      {"100.64.0.1", false},
      {"::1", true},
      {"fd12:3456::1", true},
      {"fc00::1", true},
      {"fe80::1", true},
      {"fe80::1%wlan0", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"2001:db8::1", false},
      {"::ffff:192.168.0.2", true},
      {"::ffff:8.8.8.8", false},
      {"::", false},
      {"", false},
      {"localhost", false},
      {"192.168.1", false},
      {"1.2.3.4.5", false},
  };
  for (const auto& [address, local] : cases) EXPECT_EQ(IsLocalNetworkAddress(address), local) << address;
}

// Two keys come from one address. The device key is the address in one normal spelling, so the
// IPv4-mapped form and the plain one count as the same phone; the network key cuts IPv6 to its
// first 64 bits, since one device can hold many addresses there. For IPv4 both keys are the same.
// Text that does not parse is its own key, so it is still counted.
TEST(GuestRules, AddressesAreCountedByDeviceAndWrongCodesByNetwork) {
  struct Case {
    std::string address, device, network;
  };
  const std::vector<Case> cases{
      {"192.168.1.20", "192.168.1.20", "192.168.1.20"},
      {"::ffff:192.168.1.20", "192.168.1.20", "192.168.1.20"},
      {"127.0.0.1", "loopback", "loopback"},
      {"127.0.0.41", "loopback", "loopback"},
      {"::1", "loopback", "loopback"},
      {"::ffff:127.0.0.9", "loopback", "loopback"},
      {"fd00:1:2:3:aaaa:bbbb:cccc:dddd", "fd00:1:2:3:aaaa:bbbb:cccc:dddd", "fd00:1:2:3::/64"},
      {"FD00:1:2:3:0:0:0:1", "fd00:1:2:3::1", "fd00:1:2:3::/64"},
      {"fd00:1:2:4::1", "fd00:1:2:4::1", "fd00:1:2:4::/64"},
      {"fe80::1234%wlan0", "fe80::1234", "fe80::/64"},
      {"not an address", "not an address", "not an address"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceKey(c.address), c.device) << c.address;
    EXPECT_EQ(NetworkKey(c.address), c.network) << c.address;
  }
}

TEST(GuestRules, OnlyTheServersOwnAddressOrAShownNameWithItsPortIsItsHost) {
  const std::vector<std::string> names{"karaoke.local"};
  struct Case {
    std::string host, local;
    bool own;
  };
  // The port is compared strictly: 08686 and +8686 have the value 8686 and are still refused, and
  // so is a missing port. Brackets belong to IPv6 text only, and a zone such as %wlan0 may stand
  // in the local address but not in the host.
  const std::vector<Case> cases{
      {"192.168.1.5:8686", "192.168.1.5", true},
      {"192.168.1.5:8686", "::ffff:192.168.1.5", true},
      {"[::ffff:192.168.1.5]:8686", "192.168.1.5", true},
      {"127.0.0.1:8686", "127.0.0.1", true},
      {"[::1]:8686", "::1", true},
      {"[FE80::1]:8686", "fe80::1%wlan0", true},
      {"karaoke.local:8686", "192.168.1.5", true},
      {"KARAOKE.Local:8686", "192.168.1.5", true},
      // Another site's name, made to point here: the rebinding itself.
      {"evil.example:8686", "192.168.1.5", false},
      {"evil.example", "192.168.1.5", false},
      {"localhost:8686", "127.0.0.1", false},
      {"karaoke.local.:8686", "192.168.1.5", false},
      {"karaoke.local:8687", "192.168.1.5", false},
      // Addresses that are not the one the request came to, ports that are not the server's.
      {"192.168.1.6:8686", "192.168.1.5", false},
      {"127.0.0.1:8686", "192.168.1.5", false},
      {"192.168.1.5", "192.168.1.5", false},
      {"192.168.1.5:80", "192.168.1.5", false},
      {"192.168.1.5:08686", "192.168.1.5", false},
      {"192.168.1.5:+8686", "192.168.1.5", false},
      {"192.168.1.5:8686:8686", "192.168.1.5", false},
      {"[192.168.1.5]:8686", "192.168.1.5", false},
      {"::1:8686", "::1", false},
      {"[::1%lo]:8686", "::1", false},
      {"0x7f.1:8686", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {":8686", "127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOwnHost(c.host, c.local, 8686, names), c.own) << c.host << " on " << c.local;
  // The same host passed above with the name listed, so with an empty list nothing but the list
  // can have let it in.
  EXPECT_FALSE(IsOwnHost("karaoke.local:8686", "192.168.1.5", 8686, {}));
  EXPECT_TRUE(IsShowableHostName("karaoke.local"));
  for (const char* bad : {"", "192.168.1.5", "::1", "a b", "a/b", "-x", ".x", "x:1"})
    EXPECT_FALSE(IsShowableHostName(bad)) << bad;
}

// Time that moves only when a test moves it, in milliseconds. The function handed out keeps a
// pointer to this object, so the clock must stay in place and outlive the pairing; the tests
// declare it first, which destroys it last.
struct Clock {
  int64_t now = 1'000'000;
  std::function<int64_t()> fn() {
    return [this] { return now; };
  }
};

// Repeats a whole string, which the fill constructor of std::string cannot do for a letter
// followed by a combining accent. Zero or fewer times gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The result is wrong only for the code in force at the call. After Renew it could happen to be
// the right one, so a test that goes on guessing after a renewal has to ask again.
std::string WrongCodeFor(const TGuestPairing& pairing) { return pairing.Code() == "000000" ? "000001" : "000000"; }

TEST(GuestRules, TheRightCodeGivesEachPhoneItsOwnTokenAndRemovalEndsIt) {
  Clock clock;
  TGuestPairing pairing(clock.fn());
  ASSERT_EQ(pairing.Code().size(), 6u);
  const TPairResult anna = pairing.Pair("192.168.1.5", pairing.Code(), "Anna");
  const TPairResult ben = pairing.Pair("192.168.1.6", pairing.Code(), "Ben");
  ASSERT_EQ(anna.outcome, TPairOutcome::Paired);
  ASSERT_EQ(ben.outcome, TPairOutcome::Paired);
  EXPECT_EQ(anna.guest.token.size(), 32u);
  EXPECT_NE(anna.guest.token, ben.guest.token);
  EXPECT_NE(anna.guest.id, ben.guest.id);
  ASSERT_NE(pairing.FindByToken(anna.guest.token), nullptr);
  EXPECT_EQ(pairing.FindByToken(anna.guest.token)->name, "Anna");
  // A token one digit off, a short one and none at all find nobody.
  std::string forged = anna.guest.token;
  // Picking the replacement by the present character makes sure the token really changes, while
  // its length stays 32, so the refusal comes from the comparison and not from the length.
  forged[5] = forged[5] == 'a' ? 'b' : 'a';
  EXPECT_EQ(pairing.FindByToken(forged), nullptr);
  EXPECT_EQ(pairing.FindByToken(anna.guest.token.substr(0, 31)), nullptr);
  EXPECT_EQ(pairing.FindByToken(""), nullptr);
  // A new code keeps the phones; removal ends one at once.
  const std::string before = pairing.Code();
  // A renewal may happen to give the same six digits again, so up to five are tried before the
  // check that the code changed; otherwise the old code below could still be right.
  for (int i = 0; i < 5 && pairing.Code() == before; ++i) pairing.Renew();
  EXPECT_NE(pairing.Code(), before);
  EXPECT_EQ(pairing.Pair("192.168.1.7", before, "Cleo").outcome, TPairOutcome::WrongCode);
  EXPECT_NE(pairing.FindByToken(ben.guest.token), nullptr);
  EXPECT_TRUE(pairing.Remove(anna.guest.id));
  // The id is gone after the first removal, and a second one reports that with false instead of
  // failing.
  EXPECT_FALSE(pairing.Remove(anna.guest.id));
  EXPECT_EQ(pairing.FindByToken(anna.guest.token), nullptr);
  // Ben alone is left: Anna was removed, and Cleo's attempt with the old code created no session.
  EXPECT_EQ(pairing.Guests().size(), 1u);
}

TEST(GuestRules, FiveWrongCodesInAMinuteMakeThatAddressWaitAMinute) {
  Clock clock;
  TGuestPairing pairing(clock.fn());
  const std::string wrong = WrongCodeFor(pairing);
  // Four wrong, a minute's pause, four wrong again: never five within a minute.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pairing.Pair("10.0.0.9", wrong, "x").outcome, TPairOutcome::WrongCode);
  // Exactly 60,000 ms is enough for the first four to drop out of the count. Were they still
  // counted, the next wrong code would be the fifth and the one after it would be answered with
  // LockedOut.
  clock.now += 60'000;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pairing.Pair("10.0.0.9", wrong, "x").outcome, TPairOutcome::WrongCode);
  // The fifth within the minute locks the address, even for the right code.
  clock.now += 10'000;
  // The fifth wrong code is itself still answered as wrong; the lock shows from the next attempt
  // on.
  EXPECT_EQ(pairing.Pair("10.0.0.9", wrong, "x").outcome, TPairOutcome::WrongCode);
  const TPairResult locked = pairing.Pair("10.0.0.9", pairing.Code(), "x");
  EXPECT_EQ(locked.outcome, TPairOutcome::LockedOut);
  EXPECT_EQ(locked.retryAfterSeconds, 60);
  // Another address is not held up.
  EXPECT_EQ(pairing.Pair("10.0.0.10", pairing.Code(), "y").outcome, TPairOutcome::Paired);
  clock.now += 59'000;
  // 59 of the 60 seconds have passed, so one is left. The attempts made during the lock do not
  // lengthen it: one second later the right code pairs.
  EXPECT_EQ(pairing.Pair("10.0.0.9", pairing.Code(), "x").retryAfterSeconds, 1);
  clock.now += 1'000;
  EXPECT_EQ(pairing.Pair("10.0.0.9", pairing.Code(), "x").outcome, TPairOutcome::Paired);
}

TEST(GuestRules, WrongCodesFromManyNetworksSpendOneBudgetThatANewCodeRestores) {
  Clock clock;
  TGuestPairing pairing(clock.fn());
  const std::string wrong = WrongCodeFor(pairing);
  // 40 networks (an IPv6 /64 each, as one device can have) with five guesses each.
  int compared = 0, waits = 0;
  for (int n = 0; n < 40; ++n)
    for (int g = 0; g < 5; ++g) {
      // The outer number goes into the fourth group, which gives a new /64, and the inner one into
      // the last group, which stays inside it. No network makes more than five guesses, and a
      // fifth is still compared, so the waits counted here come from the shared budget.
      const TPairResult r =
          pairing.Pair("fd00:0:0:" + std::to_string(n + 1) + "::" + std::to_string(g + 1), wrong, "x");
      compared += r.outcome == TPairOutcome::WrongCode;
      waits += r.outcome == TPairOutcome::LockedOut;
    }
  EXPECT_EQ(compared, TGuestPairing::kWrongCodesEverywhere);
  // 40 networks with five guesses make 200 attempts, and each one not compared must have been told
  // to wait. No attempt may end in another outcome.
  EXPECT_EQ(waits, 200 - TGuestPairing::kWrongCodesEverywhere);
  EXPECT_TRUE(pairing.Guessed());
  // Everyone waits, the right code too, from an address that never guessed.
  const TPairResult held = pairing.Pair("192.168.1.77", pairing.Code(), "Anna");
  EXPECT_EQ(held.outcome, TPairOutcome::LockedOut);
  EXPECT_GT(held.retryAfterSeconds, 0);
  EXPECT_LE(held.retryAfterSeconds, TGuestPairing::kEverywhereWindowMs / 1000);
  // After the window the right code pairs.
  clock.now += TGuestPairing::kEverywhereWindowMs;
  // The clock stood still during the guesses, so they all leave the window at the same moment,
  // exactly when its length has passed.
  EXPECT_FALSE(pairing.Guessed());
  EXPECT_EQ(pairing.Pair("192.168.1.77", pairing.Code(), "Anna").outcome, TPairOutcome::Paired);
  // Spent again; a new code gives the budget back at once.
  for (int n = 0; n < 40 && !pairing.Guessed(); ++n) pairing.Pair("10.1.0." + std::to_string(n + 1), wrong, "x");
  // The loop makes at most 40 guesses, one from each address so that no network lock gets in the
  // way. This holds only while kWrongCodesEverywhere is 40 or less; a larger budget needs more
  // rounds.
  ASSERT_TRUE(pairing.Guessed());
  pairing.Renew();
  EXPECT_FALSE(pairing.Guessed());
  EXPECT_EQ(pairing.Pair("10.2.0.1", pairing.Code(), "Ben").outcome, TPairOutcome::Paired);
  // A network held for guessing at the old code pairs with the new one at once.
  const std::string old = WrongCodeFor(pairing);
  for (int i = 0; i < TGuestPairing::kWrongCodesAllowed; ++i) pairing.Pair("10.3.0.1", old, "x");
  ASSERT_EQ(pairing.Pair("10.3.0.1", pairing.Code(), "Cleo").outcome, TPairOutcome::LockedOut);
  pairing.Renew();
  // The clock has not moved since the lock, so it is the renewal that lifted it: a new code clears
  // the counts of single networks as well as the shared one.
  EXPECT_EQ(pairing.Pair("10.3.0.1", pairing.Code(), "Cleo").outcome, TPairOutcome::Paired);
}

TEST(GuestRules, APhoneHeldByItsNetworkAndByAllIsToldTheLongerWait) {
  Clock clock;
  TGuestPairing pairing(clock.fn());
  const std::string wrong = WrongCodeFor(pairing);
  for (int i = 0; i < TGuestPairing::kWrongCodesAllowed; ++i) pairing.Pair("10.0.0.1", wrong, "x");
  for (int i = 0; i < TGuestPairing::kWrongCodesEverywhere - TGuestPairing::kWrongCodesAllowed; ++i)
    pairing.Pair("10.0.0.2", wrong, "x");
  ASSERT_TRUE(pairing.Guessed());
  // Both holds began at the same instant, so the full shared window is still ahead. Reporting the
  // network's own, shorter wait would send the phone back while the shared hold still stands.
  EXPECT_EQ(pairing.Pair("10.0.0.1", pairing.Code(), "x").retryAfterSeconds, TGuestPairing::kEverywhereWindowMs / 1000);
}

TEST(GuestRules, AGuesserWithEndlessAddressesComparesAtMostAHundredCodesAnHour) {
  Clock clock;
  TGuestPairing pairing(clock.fn());
  // A fresh /64 every time, a guess a second for two hours, never the same code twice.
  std::vector<int64_t> comparedAt;
  int next = 0;
  // Pads with zeros to six digits: 42 becomes 000042. The number must have at most six digits,
  // since the subtraction is unsigned.
  const auto codeOf = [](int n) {
    const std::string digits = std::to_string(n);
    return std::string(6 - digits.size(), '0') + digits;
  };
  for (int second = 0; second < 7200; ++second, clock.now += 1000) {
    // Steps over the right code, which would pair and not count as a guess. The number otherwise
    // advances only after a comparison, so a guess that was held is made again later and no code
    // is compared twice.
    if (codeOf(next) == pairing.Code()) ++next;
    // Second 7199 gives fd00:0:7199::1. The decimal digits are read as one hexadecimal group of at
    // most four digits, which holds for the 7200 seconds used here but not from 10,000 on.
    const std::string network = "fd00:" + std::to_string(second / 65536) + ":" + std::to_string(second % 65536);
    if (pairing.Pair(network + "::1", codeOf(next), "x").outcome == TPairOutcome::WrongCode) {
      comparedAt.push_back(clock.now);
      ++next;
    }
  }
  // In any hour, wherever it starts: at most 100 compared, 1 in 10,000 of the million codes.
  size_t most = 0;
  // The times are in ascending order because the clock only moves forward, so the inner loop can
  // stop at the first one outside the hour. A guess exactly 3,600,000 ms after the start belongs
  // to the next hour, and j - i is the count within this one.
  for (size_t i = 0; i < comparedAt.size(); ++i) {
    size_t j = i;
    while (j < comparedAt.size() && comparedAt[j] - comparedAt[i] < 3'600'000) ++j;
    most = std::max(most, j - i);
  }
  EXPECT_LE(most, 100u);
  // The lower bound catches a limit that is too strict, for instance one where held attempts push
  // the release further away.
  EXPECT_GE(most, 90u) << "the budget is spent as it frees, not held back";
}

TEST(GuestRules, OneDeviceKeepsAFewSessionsAndThePhonesAreCapped) {
  Clock clock;
  TGuestPairing pairing(clock.fn());
  std::vector<TPairResult> mine;
  // The 10 ms between pairings give each session its own time, so which one is the oldest is never
  // in doubt.
  for (int i = 0; i < 40; ++i, clock.now += 10) mine.push_back(pairing.Pair("192.168.1.50", pairing.Code(), "A"));
  ASSERT_EQ(pairing.Guests().size(), TGuestPairing::kSessionsPerDevice);
  // The newest live on, the older ones ended as they were replaced.
  for (size_t i = 0; i < mine.size(); ++i) {
    ASSERT_EQ(mine[i].outcome, TPairOutcome::Paired);
    // The sum avoids an unsigned subtraction. With three sessions per device, 37 + 3 reaches 40,
    // so pairings 37, 38 and 39 survive and those before them do not.
    EXPECT_EQ(pairing.FindByToken(mine[i].guest.token) != nullptr, i + TGuestPairing::kSessionsPerDevice >= 40) << i;
  }
  // The last pairing, 39, finds 36, 37 and 38 in place and pushes out the oldest: 40 - 1 - 3 is
  // 36. The result names the ended session by its id.
  EXPECT_EQ(mine.back().replaced, std::vector<int>{mine[40 - 1 - TGuestPairing::kSessionsPerDevice].guest.id});
  // Loopback is one device, whichever address of it.
  for (int i = 0; i < 10; ++i) pairing.Pair("127.0.0." + std::to_string(i + 1), pairing.Code(), "L");
  EXPECT_EQ(pairing.Guests().size(), 2 * TGuestPairing::kSessionsPerDevice);
  // Other devices up to the cap; then only a device already paired gets a session (in place of its oldest).
  pairing.SetMaxGuests(8);
  int full = 0;
  for (int i = 0; i < 10; ++i)
    full += pairing.Pair("10.0.0." + std::to_string(i + 1), pairing.Code(), "B").outcome == TPairOutcome::Full;
  EXPECT_EQ(pairing.Guests().size(), 8u);
  // Two devices hold three sessions each, so six of the eight places are taken; two of the ten new
  // devices fit and eight are refused. The number depends on kSessionsPerDevice being 3 and has to
  // change with it.
  EXPECT_EQ(full, 8);
  EXPECT_EQ(pairing.Pair("192.168.1.50", pairing.Code(), "A").outcome, TPairOutcome::Paired);
  EXPECT_EQ(pairing.Guests().size(), 8u);
}

TEST(GuestRules, CodesAreSixDigitsSpreadOverTheirRange) {
  std::set<std::string> seen;
  std::set<char> firstDigits;
  for (int i = 0; i < 200; ++i) {
    // A new object each time, so what is tested is the code drawn at construction and not a series
    // of renewals.
    TGuestPairing pairing;
    ASSERT_EQ(pairing.Code().size(), 6u);
    ASSERT_EQ(pairing.Code().find_first_not_of("0123456789"), std::string::npos) << pairing.Code();
    seen.insert(pairing.Code());
    firstDigits.insert(pairing.Code()[0]);
  }
  // Among 200 draws from a million codes a repeat is rare (about 0.02 expected), so the margin of
  // ten keeps chance from failing the test while a narrow range of codes still would.
  EXPECT_GT(seen.size(), 190u);
  EXPECT_GE(firstDigits.size(), 8u) << "leading digits are not spread";
}

TEST(GuestRules, PairAndAddBodiesAreReadStrictly) {
  struct Case {
    std::string type, body;
    int status;  // 0: read
  };
  // The padding alone is as long as the limit, so the text around it takes the body over. It is
  // otherwise a valid request, which leaves the size as the reason for refusal.
  const std::string big = R"({"code":"123456","name":"a","pad":")" + std::string(kMaxGuestBodyBytes, 'x') + "\"}";
  const std::vector<Case> pairs{
      {"application/json", R"({"code":"123456","name":"Anna"})", 0},
      {"application/json; charset=UTF-8", R"({"code":"012345","name":"  安娜  "})", 0},
      {"Application/JSON", R"({"code":"123456","name":"一二三四五六七八九十一二三四五六七八九十一二三四"})", 0},
      {"text/plain", R"({"code":"123456","name":"Anna"})", 415},
      {"application/x-www-form-urlencoded", "code=123456&name=Anna", 415},
      {"application/json", big, 413},
      {"application/json", R"(["123456","Anna"])", 400},
      {"application/json", R"({"code":123456,"name":"Anna"})", 400},
      {"application/json", R"({"code":"12345","name":"Anna"})", 400},
      {"application/json", R"({"code":"12345a","name":"Anna"})", 400},
      {"application/json", R"({"code":"123456"})", 400},
      {"application/json", R"({"code":"123456","name":"   "})", 400},
      {"application/json", R"({"code":"123456","name":"a\nb"})", 400},
      {"application/json", R"({"code":"123456","name":"一二三四五六七八九十一二三四五六七八九十一二三四五"})", 400},
      {"application/json", "{\"code\":\"123456\",\"name\":\"\xff\xfe\"}", 400},
      {"application/json", R"({"code":"123456","name":"Anna")", 400},
      // Characters that make a name show as another's: bidirectional overrides and isolates,
      // zero-width and other format characters, controls beyond ASCII, line separators.
      {"application/json", R"({"code":"123456","name":"\u202eannA"})", 400},
      {"application/json", R"({"code":"123456","name":"Anna\u2066 [host]"})", 400},
      {"application/json", R"({"code":"123456","name":"An\u200bna"})", 400},
      {"application/json", R"({"code":"123456","name":"An\u200dna"})", 400},
      {"application/json", R"({"code":"123456","name":"\ufeffAnna"})", 400},
      {"application/json", R"({"code":"123456","name":"An\u00adna"})", 400},
      {"application/json", R"({"code":"123456","name":"Anna\u0085"})", 400},
      {"application/json", R"({"code":"123456","name":"Anna\u2028Ben"})", 400},
      {"application/json", R"({"code":"123456","name":"Anna\u0000Ben"})", 400},
      {"application/json", R"({"code":"123456","name":"\u3000\u3000"})", 400},
      // Composed before counting: 24 letters with accents given as 48 code points.
      {"application/json", R"({"code":"123456","name":")" + Repeat("e\u0301", 24) + "\"}", 0},
      {"application/json", R"({"code":"123456","name":")" + Repeat("e\u0301", 25) + "\"}", 400},
  };
  for (const Case& c : pairs) {
    SCOPED_TRACE(c.type + " " + c.body.substr(0, 80));
    // Each case ends in one of two ways. A body read although it should be refused fails on the
    // first line of the try block; a good body that is refused fails in the handler, where its
    // expected 0 matches no error status.
    try {
      const TPairRequest r = ReadPairRequest(c.type, c.body);
      EXPECT_EQ(c.status, 0);
      EXPECT_EQ(r.code.size(), 6u);
      // Taking the first and last character relies on the name not being empty, which the reader
      // ensures by refusing names of blanks.
      EXPECT_EQ(r.name.front() != ' ' && r.name.back() != ' ', true) << "not trimmed";
    } catch (const GuestRequestError& e) {
      EXPECT_EQ(e.status(), c.status) << e.what();
    }
  }
  const std::vector<Case> adds{
      {"application/json", R"({"song":"100001"})", 0},
      {"application/json", R"({"song":"A-1_b","top":true})", 0},
      {"application/json", R"({"song":"100001","top":"yes"})", 400},
      {"application/json", R"({"song":100001})", 400},
      {"application/json", R"({"song":"../../etc"})", 400},
      {"application/json", R"({"song":"<b>"})", 400},
      {"application/json", R"({"song":""})", 400},
      {"application/json", R"({"song":")" + std::string(33, '1') + "\"}", 400},
  };
  for (const Case& c : adds) {
    SCOPED_TRACE(c.body);
    try {
      const TAddRequest r = ReadAddRequest(c.type, c.body);
      EXPECT_EQ(c.status, 0);
      EXPECT_TRUE(IsSongNumber(r.songNumber));
    } catch (const GuestRequestError& e) {
      EXPECT_EQ(e.status(), c.status) << e.what();
    }
  }
  // The loop above looks only at the song number, so the flag needs a check of its own.
  EXPECT_TRUE(ReadAddRequest("application/json", R"({"song":"A-1_b","top":true})").top);
  // One spelling for one name: composed, so "é" given in two code points is the one character.
  EXPECT_EQ(ReadPairRequest("application/json", R"({"code":"123456","name":" Ren\u0065\u0301e "})").name, "Ren\u00e9e");
}

TEST(GuestRules, SearchQueriesCookiesAndIdsAreReadStrictly) {
  // The percent escapes are decoded as UTF-8 bytes and the plus sign as a space, before the text
  // is judged; that is how %0A is refused below as a line break and %FF%FE as invalid text.
  const TSearchRequest r = ReadSearchRequest("q=%E6%9C%88%E4%BA%AE+dai&by=title&lang=zh-CN&page=3");
  EXPECT_EQ(r.q, "月亮 dai");
  EXPECT_EQ(r.by, "title");
  EXPECT_EQ(r.lang, "zh-CN");
  EXPECT_EQ(r.page, 3);
  EXPECT_EQ(ReadSearchRequest("").page, 1);
  // Each query has a single fault, so none can be refused for another's reason. An unknown key is
  // refused rather than ignored.
  for (const std::string& bad :
       std::vector<std::string>{"by=everything", "page=0", "page=501", "page=-1", "page=1x", "lang=zh%20CN", "q=%FF%FE",
                                "sort=new", "q=" + std::string(65, 'a'), "q=a%0Ab"}) {
    EXPECT_THROW(ReadSearchRequest(bad), GuestRequestError) << bad;
  }
  EXPECT_EQ(ReadOrderId("42"), 42);
  // The whole text has to be a positive number: a sign, a trailing space or an exponent is
  // refused, and 9999999999 does not fit in 32 bits.
  for (const char* bad : {"", "0", "-3", "+3", "4 ", "1e3", "9999999999", "abc"}) {
    EXPECT_THROW(ReadOrderId(bad), GuestRequestError) << bad;
  }
  const std::string token(32, 'a');
  EXPECT_EQ(TokenFromCookie("korvela_guest=" + token), token);
  EXPECT_EQ(TokenFromCookie("theme=dark; korvela_guest=" + token + "; other=1"), token);
  // An unusable cookie gives an empty token and no exception. FindByToken finds nobody for an
  // empty token, so such a request simply belongs to no guest.
  EXPECT_EQ(TokenFromCookie("korvela_guest=" + token.substr(1)), "");
  EXPECT_EQ(TokenFromCookie("korvela_guest=" + std::string(32, 'G')), "");
  // The cookie's name is matched as a whole; a search for the text anywhere in the header would
  // accept this one.
  EXPECT_EQ(TokenFromCookie("xkorvela_guest=" + token), "");
  EXPECT_EQ(TokenFromCookie(""), "");
}

TEST(GuestRules, CatalogueAnswersKeepOnlySongsWithProperNumbers) {
  const TCataloguePage page = ReadCataloguePage(
      R"({"Total":31,"Page":2,"Songs":[{"SongNumber":"100001","SongName":"月亮代表我的心","Singer":"邓丽君",)"
      R"("Language":"zh","Seconds":20},{"SongNumber":"../x","SongName":"bad"},{"SongName":"no number"},7]})");
  // The total is the service's own figure and is not recounted: it stays 31 although one of the
  // four entries sent is kept. A path as number, a missing number and an entry that is no object
  // each cost only that entry.
  EXPECT_EQ(page.total, 31);
  EXPECT_EQ(page.page, 2);
  ASSERT_EQ(page.songs.size(), 1u);
  EXPECT_EQ(page.songs[0].name, "月亮代表我的心");
  EXPECT_EQ(page.songs[0].singer, "邓丽君");
  EXPECT_EQ(page.songs[0].seconds, 20);
  // When the list itself is missing or is not an array, the whole answer is refused with an
  // exception, so a broken answer cannot pass for a search without results.
  for (const char* bad : {"", "[]", "{}", R"({"Songs":{}})", "<html>"})
    EXPECT_THROW(ReadCataloguePage(bad), std::runtime_error) << bad;
}

// The three finder patterns: a dark 7x7 ring around a dark 3x3 centre, at three corners.
bool FinderAt(const std::vector<std::string>& rows, int top, int left) {
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      const bool ring = y == 0 || y == 6 || x == 0 || x == 6;
      const bool centre = y >= 2 && y <= 4 && x >= 2 && x <= 4;
      // Both directions count: a light module in the ring fails, and so does a dark one in the
      // gap, such as (1,1), which is in neither ring nor centre. The caller must leave seven rows
      // and columns from the given corner, as no bounds are checked.
      if ((rows[top + y][left + x] == '1') != (ring || centre)) return false;
    }
  return true;
}

TEST(GuestRules, TheQrCodeOfAnAddressIsASquareWithItsFinderPatterns) {
  const std::vector<std::string> rows = QrRows("http://192.168.100.200:8686/");
  ASSERT_FALSE(rows.empty());
  const int size = static_cast<int>(rows.size());
  // QR codes measure 17 modules plus four for each version: 21, 25, 29 and so on.
  EXPECT_EQ((size - 17) % 4, 0) << "not a QR code size: " << size;
  // Stops the test at a row of another length, because FinderAt indexes the rows without checking.
  for (const std::string& row : rows) ASSERT_EQ(static_cast<int>(row.size()), size);
  // The pattern starts at the very first module, so the light margin a QR code needs around it is
  // not part of the rows.
  EXPECT_TRUE(FinderAt(rows, 0, 0));
  EXPECT_TRUE(FinderAt(rows, 0, size - 7));
  EXPECT_TRUE(FinderAt(rows, size - 7, 0));
  // The corner without a pattern is what tells a scanner which way up the code is.
  EXPECT_FALSE(FinderAt(rows, size - 7, size - 7));
  EXPECT_NE(QrRows("http://10.0.0.2:8686/"), rows);
}

}  // namespace
}  // namespace korvela
