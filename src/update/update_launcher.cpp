/*
 * Identifies the installed package, compares it with an announced one and starts the updater or
 * installer from the program's folder. StartUpdateWhenNewer ties these together: it turns down an
 * announcement without date or id, gets the local id and date from GetLocalUpdateInfo, asks
 * IsNewerPackage and hands the addresses to RunUpdater. No result is cached, so each check digests
 * the package files again.
 */
#include "update/update_launcher.h"

#include <glib.h>

#include <cctype>
#include <memory>
#include <pugixml.hpp>

#include "platform/detached_start.h"
#include "platform/file_md5.h"

namespace korvela {
namespace fs = std::filesystem;
namespace {

// Joins the digests in list order with nothing between them, so changing the order or the entries
// of kPackageFileList changes the package's id.
std::string PackageDigests(const fs::path& programFile) {
  std::string joined;
  std::string_view list = kPackageFileList;
  const fs::path folder = programFile.parent_path();
  while (!list.empty()) {
    const size_t sep = list.find(';');
    const std::string_view entry = list.substr(0, sep);
    joined += FileMD5(entry == "#" ? programFile : folder / fs::path(std::string(entry)));
    list = sep == std::string_view::npos ? std::string_view() : list.substr(sep + 1);
  }
  return joined;
}

}  // namespace

// The loop checks the first ten characters alone: "2024-05-07 xx" passes it, and when the whole
// text cannot be parsed, "2024-05-07" is read instead.
std::optional<TDateTime> ParseReleaseDate(const std::string& text) {
  static constexpr const char* kShape = "dddd-dd-dd";
  if (text.size() < 10) return std::nullopt;
  for (size_t i = 0; i < 10; ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (kShape[i] == 'd' ? !digit : text[i] != '-') return std::nullopt;
  }
  // A time that cannot be read does not spoil the date before it.
  if (std::optional<TDateTime> full = ParseDateTime(text)) return full;
  return ParseDateTime(text.substr(0, 10));
}

TUpdateResult GetLocalUpdateInfo(const fs::path& programFile) {
  TUpdateResult result;
  std::unique_ptr<gchar, decltype(&g_free)> id(
      g_compute_checksum_for_string(G_CHECKSUM_MD5, PackageDigests(programFile).c_str(), -1), g_free);
  result.PackageId = id.get();
  pugi::xml_document document;
  // Without a readable file ReleaseDate stays 0, so any announced date above 0 counts as later.
  if (document.load_file((programFile.parent_path() / "update.xml").c_str())) {
    const std::string date = document.document_element().attribute("ReleaseDate").value();
    result.ReleaseDate = ParseReleaseDate(date).value_or(0);
  }
  return result;
}

bool IsNewerPackage(const TUpdateResult& announced, const TUpdateResult& local) {
  // The same id means the same package files, whatever the dates say; a different id with an equal
  // or earlier date is turned down too, so an older package does not replace a newer one.
  return announced.PackageId != local.PackageId && announced.ReleaseDate > local.ReleaseDate;
}

bool RunUpdater(const std::vector<std::string>& urls, const fs::path& programFile) {
  std::string joined;
  // RunUpdaterProgram cuts this text at each ";" again, so an address must not contain one.
  for (const std::string& url : urls) joined += (joined.empty() ? "" : ";") + url;
  return StartDetached(programFile.parent_path() / "updater", {programFile.string(), joined});
}

bool RunUpdaterWait(const fs::path& programFile) {
  // The leading "/" makes RunUpdaterProgram resume instead of reading addresses.
  return StartDetached(programFile.parent_path() / "updater", {programFile.string(), "/w"});
}

bool RunInstaller(const std::string& url, int32_t mode, const fs::path& programFile) {
  std::vector<std::string> arguments{url};
  if (mode == 1) arguments.push_back("/s");
  if (mode == 2) arguments.push_back("/i");
  return StartDetached(programFile.parent_path() / "installer", arguments);
}

bool StartUpdateWhenNewer(const TUpdateResult& announced, const fs::path& programFile) {
  if (announced.ReleaseDate == 0 || announced.PackageId.empty()) return false;
  if (!IsNewerPackage(announced, GetLocalUpdateInfo(programFile))) return false;
  return RunUpdater(announced.Urls, programFile);
}

}  // namespace korvela
