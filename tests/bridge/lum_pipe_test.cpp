#include "bridge/lum_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bridge/page_args.h"
#include "bridge/page_call_message.h"
#include "bridge/pipe_payload.h"

namespace korvela {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(PipePayload, IntegersAndTextsHaveTheirWireForm) {
  EXPECT_EQ(EncodeIntegerPayload(1), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(EncodeIntegerPayload(-2), std::string("\xFE\xFF\xFF\xFF", 4));
  EXPECT_EQ(DecodeIntegerPayload(std::string("\x2A\x01\x00\x80", 4)), static_cast<int32_t>(0x8000012A));
  EXPECT_EQ(DecodeIntegerPayload(std::string("\x01\x02\x03", 3)), 0);
  EXPECT_EQ(EncodeStringPayload(""), "");
  EXPECT_EQ(EncodeStringPayload("A中"), std::string("A\x00\x2D\x4E", 4));
  // A character beyond the basic plane travels as a surrogate pair and comes back whole.
  const std::string mixed = "歌曲 🎤 \"q\"\n";
  EXPECT_EQ(DecodeStringPayload(EncodeStringPayload(mixed)), mixed);
  // The text ends at the first zero code unit; an odd last byte is dropped.
  EXPECT_EQ(DecodeStringPayload(std::string("a\x00\x00\x00" "b\x00", 6)), "a");
  EXPECT_EQ(DecodeStringPayload(std::string("a\x00" "b", 3)), "a");
}

TEST(PageCallMessage, EntriesKeepTheirTypesAndOrder) {
  const PageArgs args{true, int32_t{-7}, 2.5, std::string("曲名")};
  GVariant* v = g_variant_ref_sink(PageArgsToVariant(args));
  EXPECT_STREQ(g_variant_get_type_string(v), "(bids)");
  EXPECT_EQ(PageArgsFromVariant(v), args);
  g_variant_unref(v);
  GVariant* odd = g_variant_ref_sink(g_variant_new("(ux)", 5u, gint64{6}));
  EXPECT_EQ(PageArgsFromVariant(odd), (PageArgs{std::monostate{}, std::monostate{}}));
  g_variant_unref(odd);
  // Missing and empty entries read as 0 or "".
  EXPECT_EQ(ArgAsInteger({}, 0), 0);
  EXPECT_EQ(ArgAsString({std::monostate{}}, 0), "");
  EXPECT_EQ(ArgAsInteger({true}, 0), 1);
}

// One waiting call: the page side makes the pair, the program side receives the
// sent end under the message name.
uint64_t Call(const std::string& name) {
  const int sent = TLumPipe::PrepareResult(name);
  EXPECT_GE(sent, 0);
  return TLumPipe::AcceptResultEnd(name, sent);
}

TEST(LumPipe, ResultsArriveWhole) {
  const std::string name = "TExtensionJsPlayOrders.GetData";
  uint64_t ticket = Call(name);
  TLumPipe::SetResultAsString(name, "中");
  TLumPipe::ReleaseResultEnd(ticket);
  EXPECT_EQ(TLumPipe::GetResultAsString(name), "中");

  ticket = Call("TExtensionJsPlayer.VolumeAdd");
  TLumPipe::SetResultAsInteger("TExtensionJsPlayer.VolumeAdd", -123456);
  TLumPipe::ReleaseResultEnd(ticket);
  EXPECT_EQ(TLumPipe::GetResultAsInteger("TExtensionJsPlayer.VolumeAdd"), -123456);

  // A result larger than the socket buffer is finished by a writer thread while
  // the page reads; the program side returns at once.
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i % 26);
  big += "末";
  ticket = Call(name);
  const auto start = Clock::now();
  TLumPipe::SetResultAsString(name, big);
  EXPECT_LT(MsSince(start), 1000);
  TLumPipe::ReleaseResultEnd(ticket);
  EXPECT_EQ(TLumPipe::GetResultAsString(name), big);
}

TEST(LumPipe, CallsOfOneNameTakeTheirOwnResults) {
  const std::string name = "TExtensionJsApplication.GetState";
  // An abandoned call leaves nothing behind for the next one.
  const uint64_t abandoned = Call(name);
  TLumPipe::ReleaseResultEnd(abandoned);
  EXPECT_EQ(TLumPipe::GetResultAsInteger(name), 0);
  const uint64_t outer = Call(name);
  const uint64_t inner = Call(name);  // a call dispatched while the first one is
  TLumPipe::SetResultAsInteger(name, 2);
  TLumPipe::ReleaseResultEnd(inner);
  EXPECT_EQ(TLumPipe::GetResultAsInteger(name), 2);
  TLumPipe::SetResultAsInteger(name, 1);
  TLumPipe::ReleaseResultEnd(outer);
  EXPECT_EQ(TLumPipe::GetResultAsInteger(name), 1);
  // A result with no waiting call goes nowhere: the next call does not get it.
  TLumPipe::SetResultAsInteger(name, 9);
  const uint64_t next = Call(name);
  TLumPipe::ReleaseResultEnd(next);
  EXPECT_EQ(TLumPipe::GetResultAsInteger(name), 0);
}

TEST(LumPipe, NothingComesAsEmptyOrZero) {
  // Unanswered and released: the page stops waiting at once.
  uint64_t ticket = Call("TExtensionJsApplication.GetAppKey");
  TLumPipe::ReleaseResultEnd(ticket);
  auto start = Clock::now();
  EXPECT_EQ(TLumPipe::GetResultAsString("TExtensionJsApplication.GetAppKey"), "");
  EXPECT_LT(MsSince(start), 500);

  // An empty text writes nothing and answers "".
  ticket = Call("TExtensionJsApplication.GetAppUrls");
  TLumPipe::SetResultAsString("TExtensionJsApplication.GetAppUrls", "");
  EXPECT_EQ(TLumPipe::GetResultAsString("TExtensionJsApplication.GetAppUrls"), "");
  TLumPipe::ReleaseResultEnd(ticket);

  // Nobody handles the call at all: the wait gives up within its limits.
  ticket = Call("TExtensionJsPlayer.TurnMute");
  start = Clock::now();
  EXPECT_EQ(TLumPipe::GetResultAsInteger("TExtensionJsPlayer.TurnMute"), 0);
  const long long waited = MsSince(start);
  EXPECT_GE(waited, 900);
  EXPECT_LT(waited, 10000);
  TLumPipe::ReleaseResultEnd(ticket);

  // No call prepared under the name.
  EXPECT_EQ(TLumPipe::GetResultAsInteger("TExtensionJsPlayer.Nothing"), 0);
}

}  // namespace
}  // namespace korvela
