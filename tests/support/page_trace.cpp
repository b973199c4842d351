#include "support/page_trace.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/main_thread.h"

namespace korvela::test {

namespace {
constexpr std::string_view kTraceMark = " CONSOLE INFO KORVELA-UI ";
// How WebKit reports an exception that no script caught. Those of lines the program
// runs in a page ("undefined:" for their source) are not the page's: the program
// may call before the page has defined what it calls, and drops the error.
constexpr std::string_view kScriptError = " CONSOLE JS ERROR ";
constexpr std::string_view kProgramScript = "undefined:";
}  // namespace

PageTrace::PageTrace(std::filesystem::path console) : file_(std::move(console)) {}

void PageTrace::ReadNew() {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file_, ec);
  if (ec || size <= offset_) return;
  std::ifstream in(file_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk(size - offset_, '\0');
  in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  chunk.resize(static_cast<size_t>(in.gcount()));
  offset_ += chunk.size();
  partial_ += chunk;
  // Only whole lines: the rest waits for its newline.
  for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    const std::string line = partial_.substr(0, end);
    partial_.erase(0, end + 1);
    if (line.find(kScriptError) != std::string::npos && line.rfind(kProgramScript, 0) != 0) {
      ADD_FAILURE() << "a script error in a page: " << line;
      continue;
    }
    const size_t at = line.find(kTraceMark);
    if (at == std::string::npos) continue;
    Json object = Json::parse(line.substr(at + kTraceMark.size()), nullptr, false);
    if (!object.is_object() || !object.contains("ev") || !object["ev"].is_string()) {
      ADD_FAILURE() << "a trace line that is not a JSON object with \"ev\": " << line;
      continue;
    }
    if (object["ev"] == "error") ADD_FAILURE() << "the page reported an error: " << object.dump();
    lines_.push_back(std::move(object));
  }
}

void PageTrace::Mark() {
  ReadNew();
  mark_ = lines_.size();
}

std::optional<PageTrace::Json> PageTrace::Wait(const std::string& ev, uint32_t timeoutMs, const Match& match) {
  std::optional<Json> found;
  size_t next = mark_;
  PumpUntil(
      [&] {
        ReadNew();
        for (; next < lines_.size() && !found; ++next) {
          const Json& line = lines_[next];
          if (line["ev"] != ev) continue;
          // A line without the members the test looks at is not the line awaited.
          bool matches = true;
          if (match) {
            try {
              matches = match(line);
            } catch (const Json::exception&) {
              matches = false;
            }
          }
          if (matches) found = line;
        }
        return found.has_value();
      },
      timeoutMs);
  return found;
}

PageTrace::Json PageTrace::Last(const std::string& ev) {
  ReadNew();
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if ((*it)["ev"] == ev) return *it;
  return nullptr;
}

std::string PageTrace::Tail(size_t count) {
  ReadNew();
  std::string text;
  for (size_t i = lines_.size() > count ? lines_.size() - count : 0; i < lines_.size(); ++i)
    text += lines_[i].dump() + "\n";
  return text;
}

}  // namespace korvela::test
