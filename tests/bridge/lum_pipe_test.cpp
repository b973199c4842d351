#include "bridge/lum_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "bridge/page_args.h"
#include "bridge/page_call_message.h"
#include "bridge/page_reply.h"
#include "bridge/pipe_payload.h"
#include "state/json_text_writer.h"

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
  EXPECT_EQ(DecodeStringPayload(std::string("a\x00\x00\x00"
                                            "b\x00",
                                            6)),
            "a");
  EXPECT_EQ(DecodeStringPayload(std::string("a\x00"
                                            "b",
                                            3)),
            "a");
}

// A text from outside the program (a folder's name, a sound card's) may hold bytes
// that are not UTF-8: each comes as U+FFFD, as the JSON writer gives it, and the
// rest of the text still comes.
TEST(PipePayload, BytesThatAreNotUtf8ComeAsReplacementCharacters) {
  // clang-format off
  // One row a line: the text, its units on the wire, and what the page reads.
  const struct {
    std::string utf8;
    std::string units;
    std::string read;
  } encoded[] = {
      {"ab\xFF" "cd", std::string("a\0b\0\xFD\xFF" "c\0d\0", 10), "ab\uFFFDcd"},    // no lead byte, in the middle
      {"/home/k\xE4se/c", std::string("/\0h\0o\0m\0e\0/\0k\0\xFD\xFFs\0e\0/\0c\0", 24),
       "/home/k\uFFFDse/c"},                                                          // a Latin-1 folder name
      {"ab\xFF", std::string("a\0b\0\xFD\xFF", 6), "ab\uFFFD"},                      // at the end
      {"a\xE4\xB8", std::string("a\0\xFD\xFF\xFD\xFF", 6), "a\uFFFD\uFFFD"},         // cut short by the end
      {"\xE4\xB8" "b", std::string("\xFD\xFF\xFD\xFF" "b\0", 6), "\uFFFD\uFFFDb"},   // cut short by a byte
      {"ab\xC0\x80" "c", std::string("a\0b\0\xFD\xFF" "c\0", 8), "ab\uFFFDc"},       // an overlong form
      {"\xE0\x80\xAF", std::string("\xFD\xFF", 2), "\uFFFD"},                         // an overlong '/'
      {"a\xED\xA0\x80", std::string("a\0\xFD\xFF", 4), "a\uFFFD"},                   // a surrogate written as UTF-8
      {"\xF4\x90\x80\x80" "z", std::string("\xFD\xFF" "z\0", 4), "\uFFFDz"},          // past U+10FFFF
      {"\xF0\x9F\x8E\xA4", std::string("\x3C\xD8\xA4\xDF", 4), "\U0001F3A4"},         // U+1F3A4 kept, as a pair
      {"\xE5\xA3\xB0\xF0\xA0\x80\x80", std::string("\xF0\x58\x40\xD8\x00\xDC", 6),
       "\u58F0\U00020000"},                                                          // U+58F0 and U+20000 kept
      {"\xEF\xBF\xBD", std::string("\xFD\xFF", 2), "\uFFFD"},                         // U+FFFD itself kept
  };
  // clang-format on
  for (const auto& e : encoded) {
    EXPECT_EQ(EncodeStringPayload(e.utf8), e.units) << e.utf8;
    EXPECT_EQ(DecodeStringPayload(EncodeStringPayload(e.utf8)), e.read) << e.utf8;
    EXPECT_EQ(JsonQuote(e.utf8, JsonEscape::Plain), "\"" + e.read + "\"") << e.utf8;
  }
  // A NUL ends the text, as a zero unit ends it for the reader.
  EXPECT_EQ(EncodeStringPayload(std::string("a\0b", 3)), std::string("a\0", 2));

  // Through the result channel: a cache folder named in Latin-1 arrives whole.
  const std::string name = "TExtensionJsPlayer.GetCacheFolder";
  const int sent = TLumPipe::PrepareResult(name);
  ASSERT_GE(sent, 0);
  TPageReply reply(name, sent);
  TLumPipe::SetResultAsString(reply, "/media/M\xFCsik/缓存");
  EXPECT_EQ(TLumPipe::GetResultAsString(name), "/media/M\uFFFDsik/缓存");
}

TEST(PipePayload, BrokenUnitsEndTheText) {
  const struct {
    std::string units;
    std::string utf8;
  } decoded[] = {
      {std::string("a\0\x00\xD8"
                   "b\0",
                   6),
       "a"},  // a high surrogate without its low one
      {std::string("a\0\x00\xDC"
                   "b\0",
                   6),
       "a"},                                 // a low surrogate alone
      {std::string("a\0\x3C\xD8", 4), "a"},  // a high surrogate at the end
      {std::string("\xE9\x00\x2D\x4E", 4), "é中"},
      {std::string("\x3C\xD8\xA4\xDF"
                   "b",
                   5),
       "\xF0\x9F\x8E\xA4"},  // a pair, then an odd byte
      {std::string("a\0\0\0"
                   "b\0",
                   6),
       "a"},  // a zero unit
  };
  for (const auto& d : decoded) EXPECT_EQ(DecodeStringPayload(d.units), d.utf8);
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

// One waiting call: the page side makes the pair; the program side's reply owns
// the end that came with the call.
TPageReply Call(const std::string& name) {
  const int sent = TLumPipe::PrepareResult(name);
  EXPECT_GE(sent, 0);
  return TPageReply(name, sent);
}

TEST(LumPipe, ResultsArriveWhole) {
  const std::string name = "TExtensionJsPlayOrders.GetData";
  TPageReply reply = Call(name);
  EXPECT_TRUE(reply.Waiting());
  EXPECT_EQ(reply.PipeName(), name);
  TLumPipe::SetResultAsString(reply, "中");
  EXPECT_FALSE(reply.Waiting());
  EXPECT_EQ(TLumPipe::GetResultAsString(name), "中");

  reply = Call("TExtensionJsPlayer.VolumeAdd");
  TLumPipe::SetResultAsInteger(reply, -123456);
  EXPECT_EQ(TLumPipe::GetResultAsInteger("TExtensionJsPlayer.VolumeAdd"), -123456);

  // A result larger than the socket buffer is finished by a writer thread while
  // the page reads; the program side returns at once.
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + i % 26);
  big += "末";
  reply = Call(name);
  const auto start = Clock::now();
  TLumPipe::SetResultAsString(reply, big);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(TLumPipe::GetResultAsString(name), big);
}

TEST(LumPipe, CallsOfOneNameTakeTheirOwnResults) {
  const std::string name = "TExtensionJsApplication.GetState";
  // An abandoned call leaves nothing behind for the next one.
  { TPageReply abandoned = Call(name); }
  EXPECT_EQ(TLumPipe::GetResultAsInteger(name), 0);

  // Two calls of one name under way (one dispatched inside the other): each answer
  // reaches its own call, whichever is written first.
  TPageReply outer = Call(name);
  TPageReply inner = Call(name);
  TLumPipe::SetResultAsInteger(outer, 1);
  TLumPipe::SetResultAsInteger(inner, 2);
  EXPECT_EQ(TLumPipe::GetResultAsInteger(name), 2);  // the page side reads the later call first
  EXPECT_EQ(TLumPipe::GetResultAsInteger(name), 1);

  // A second answer to an answered call goes nowhere: the next call does not get it.
  TLumPipe::SetResultAsInteger(outer, 9);
  TPageReply next = Call(name);
  // A reply handed on keeps its call: the moved-from one answers nothing.
  TPageReply handedOn = std::move(next);
  EXPECT_FALSE(next.Waiting());
  TLumPipe::SetResultAsInteger(next, 8);
  TLumPipe::SetResultAsInteger(handedOn, 7);
  EXPECT_EQ(TLumPipe::GetResultAsInteger(name), 7);
}

TEST(LumPipe, NothingComesAsEmptyOrZero) {
  // Unanswered and dropped: the page stops waiting at once.
  auto start = Clock::now();
  {
    TPageReply reply = Call("TExtensionJsApplication.GetAppKey");
    reply.Abandon();
    EXPECT_FALSE(reply.Waiting());
  }
  EXPECT_EQ(TLumPipe::GetResultAsString("TExtensionJsApplication.GetAppKey"), "");
  EXPECT_LT(MsSince(start), 500);

  // An empty text writes nothing and answers "" at once.
  TPageReply reply = Call("TExtensionJsApplication.GetAppUrls");
  TLumPipe::SetResultAsString(reply, "");
  start = Clock::now();
  EXPECT_EQ(TLumPipe::GetResultAsString("TExtensionJsApplication.GetAppUrls"), "");
  EXPECT_LT(MsSince(start), 500);

  // Nobody handles the call at all: the wait gives up within its limits.
  reply = Call("TExtensionJsPlayer.TurnMute");
  start = Clock::now();
  EXPECT_EQ(TLumPipe::GetResultAsInteger("TExtensionJsPlayer.TurnMute"), 0);
  const long long waited = MsSince(start);
  EXPECT_GE(waited, 900);
  EXPECT_LT(waited, 10000);

  // A call that does not wait has nothing to answer.
  TPageReply none;
  EXPECT_FALSE(none.Waiting());
  TLumPipe::SetResultAsInteger(none, 1);

  // No call prepared under the name.
  EXPECT_EQ(TLumPipe::GetResultAsInteger("TExtensionJsPlayer.Nothing"), 0);
}

}  // namespace
}  // namespace korvela
