#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace korvela {

// Where the service client gets its endpoints and protocol constants.
class ILinkBook {
 public:
  virtual ~ILinkBook() = default;
  virtual std::string GetProtocolVersion() = 0;
  virtual std::string GetProtocolUrls() = 0;  // URLs separated by ";" or ","
  virtual std::string GetCookieDomain() = 0;
  virtual int32_t GetRepeatCount() = 0;
  virtual std::string GetDetectUrlDefault() = 0;
};

// The endpoint library "liblinkbook.so": each call loads it by full path, looks up
// the export, copies the value and unloads it again. A missing library or export
// gives "" (or 0).
class TLinkBookLibrary final : public ILinkBook {
 public:
  explicit TLinkBookLibrary(std::filesystem::path library);
  std::string GetProtocolVersion() override;
  std::string GetProtocolUrls() override;
  std::string GetCookieDomain() override;
  int32_t GetRepeatCount() override;
  std::string GetDetectUrlDefault() override;

 private:
  std::string Text(const char* exportName);
  std::filesystem::path library_;
};

inline constexpr const char* kLinkBookFileName = "liblinkbook.so";

// The library of the program folder.
std::shared_ptr<ILinkBook> ProgramLinkBook();

// Fixed values, for a client that is told its endpoints directly.
struct TLinkBookValues {
  std::string ProtocolVersion;
  std::string ProtocolUrls;
  std::string CookieDomain;
  int32_t RepeatCount = 0;
  std::string DetectUrl;
};

class TFixedLinkBook final : public ILinkBook {
 public:
  explicit TFixedLinkBook(TLinkBookValues values) : values_(std::move(values)) {}
  std::string GetProtocolVersion() override { return values_.ProtocolVersion; }
  std::string GetProtocolUrls() override { return values_.ProtocolUrls; }
  std::string GetCookieDomain() override { return values_.CookieDomain; }
  int32_t GetRepeatCount() override { return values_.RepeatCount; }
  std::string GetDetectUrlDefault() override { return values_.DetectUrl; }

 private:
  TLinkBookValues values_;
};

}  // namespace korvela
