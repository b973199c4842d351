/*
 * Checks how records for the media host are packed into datagrams and read back, and how their
 * integer values are parsed. A short value travels inside a record of fixed size; a longer one
 * leaves that field empty and follows as a tail. Each datagram the parser must refuse is a good
 * one with a single thing spoiled, so a failure points at one rule.
 */
#include "player/media_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvela {
namespace {

TEST(MediaRecord, ShortAndLongValuesRoundTrip) {
  for (const std::string& value : {std::string(), std::string("1"), std::string(255, 'a'), std::string(256, 'b'),
                                   std::string(5000, '/'), std::string("/tmp/\xe6\xad\x8c.kxd")}) {
    const auto datagram = EncodeMediaRecord("openfile", value);
    ASSERT_TRUE(datagram) << value.size();
    // A value of exactly kRecordValueSize already goes to the tail, since the field must keep room
    // for its NUL.
    EXPECT_EQ(datagram->size(), value.size() < kRecordValueSize ? kRecordSize : kRecordSize + value.size());
    const auto record = ParseMediaRecord(datagram->data(), datagram->size());
    ASSERT_TRUE(record) << value.size();
    EXPECT_EQ(record->Name, "openfile");
    EXPECT_EQ(record->Value, value);
  }
}

TEST(MediaRecord, RefusesWhatDoesNotFitOrIsMalformed) {
  EXPECT_FALSE(EncodeMediaRecord("", "x"));
  EXPECT_FALSE(EncodeMediaRecord(std::string(20, 'n'), "x"));
  // The explicit length keeps the NUL inside the string; without it the value would be just "a".
  EXPECT_FALSE(EncodeMediaRecord("name", std::string("a\0b", 3)));
  EXPECT_FALSE(EncodeMediaRecord("name", std::string(kMaxLongValue + 1, 'x')));

  std::vector<char> good(kRecordSize, '\0');
  std::memcpy(good.data(), "play", 4);
  ASSERT_TRUE(ParseMediaRecord(good.data(), good.size()));
  EXPECT_FALSE(ParseMediaRecord(good.data(), kRecordSize - 1));  // short
  auto unterminatedName = good;
  std::memset(unterminatedName.data(), 'n', kRecordNameSize);
  EXPECT_FALSE(ParseMediaRecord(unterminatedName.data(), unterminatedName.size()));
  auto unterminatedValue = good;
  std::memset(unterminatedValue.data() + kRecordNameSize, 'v', kRecordValueSize);
  EXPECT_FALSE(ParseMediaRecord(unterminatedValue.data(), unterminatedValue.size()));
  auto emptyName = good;
  emptyName[0] = '\0';
  EXPECT_FALSE(ParseMediaRecord(emptyName.data(), emptyName.size()));
  // A tail next to a filled Value field, a tail too short to need one, a NUL in it.
  auto tailAndField = *EncodeMediaRecord("openfile", std::string(300, 'p'));
  // One byte in the field is enough to give the record two competing values.
  tailAndField[kRecordNameSize] = 'x';
  EXPECT_FALSE(ParseMediaRecord(tailAndField.data(), tailAndField.size()));
  auto shortTail = good;
  // Ten characters fit the field, so a tail this short is refused.
  shortTail.insert(shortTail.end(), 10, 'p');
  EXPECT_FALSE(ParseMediaRecord(shortTail.data(), shortTail.size()));
  auto nulTail = *EncodeMediaRecord("openfile", std::string(300, 'p'));
  nulTail[kRecordSize + 7] = '\0';
  EXPECT_FALSE(ParseMediaRecord(nulTail.data(), nulTail.size()));
}

// 2147483647 is the largest value taken, and one more gives no value instead of wrapping. Spaces,
// a plus sign and trailing characters are refused too.
TEST(MediaRecord, IntegersAreWholeDecimalThirtyTwoBitNumbers) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {{"0", 0},    {"1234", 1234}, {"-5", -5},  {"2147483647", 2147483647},
               {"", {}},    {"12x", {}},    {" 12", {}}, {"2147483648", {}},
               {"1.5", {}}, {"+3", {}},     {"0x10", {}}};
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace korvela
