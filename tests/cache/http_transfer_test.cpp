/*
 * Tests THttpTransfer without a download task around it: an address with another protocol must
 * fail before anything is requested or written, and a range must come out right even if the server
 * sends the whole file.
 */
#include "cache/http_transfer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "cache/down_task.h"
#include "cache_fixture.h"

namespace korvela {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

TEST(HttpTransfer, RefusesAddressesOtherThanHttpAndHttps) {
  test::CacheFixture f;
  f.AddRemoteFile("song.mp4", 10000);
  // A local file that exists, and a server that listens: only the protocol is wrong.
  const std::string urls[] = {"file://" + (f.remote / "song.mp4").string(),
                              "ftp://127.0.0.1:" + std::to_string(f.service.port()) + "/song.mp4"};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    THttpTransfer http;
    EXPECT_THAT([&] { http.Head(url); }, ThrowsMessage<THttpError>(HasSubstr("not supported")));
    EXPECT_THAT([&] { http.GetRange(url, 0, 999); }, ThrowsMessage<THttpError>(HasSubstr("not supported")));
    const auto target = f.cache / "copy.bin";
    // Opened empty, so the length of 0 checked below shows that GetToFile wrote nothing. The
    // caller keeps the descriptor and closes it.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_THAT([&] { http.GetToFile(url, fd); }, ThrowsMessage<THttpError>(HasSubstr("not supported")));
    ::close(fd);
    EXPECT_EQ(FileLengthOf(target), 0);
  }
  EXPECT_TRUE(f.service.Requests().empty());
}

TEST(HttpTransfer, AWholeFileAnswerToARangeGivesOnlyThatRange) {
  test::CacheFixture f;
  const std::string content = f.AddRemoteFile("song.mp4", 5000000);
  ASSERT_TRUE(f.service.Fault("method=GET action=whole"));
  struct Case {
    int64_t from, to;
  };
  const Case cases[] = {{0, 999}, {2097152, 4194303}, {4194304, 6291455} /* beyond the end */};
  THttpTransfer http;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    // Belongs to one case; the handler is replaced in each round because it refers to this
    // variable.
    int64_t counted = 0;
    http.OnWork = [&](int64_t received) {
      counted = std::max(counted, received);
      return true;
    };
    const std::string body = http.GetRange(f.service.Url("/song.mp4"), c.from, c.to);
    // substr stops at the end of the content, so the last case expects 5000000 - 4194304 = 805696
    // bytes and not a full 2097152.
    EXPECT_EQ(body, content.substr(c.from, c.to - c.from + 1));
    EXPECT_EQ(counted, static_cast<int64_t>(body.size()));  // progress counts the range, not the skipped bytes
  }
}

}  // namespace
}  // namespace korvela
