/*
 * Turns names from an update description into paths that stay inside the release folder, and into
 * forms that can be compared. Separators are unified first, then JoinedParts rebuilds the name
 * part by part, and SafePathIn adds a check on the real file system, because text alone cannot
 * show where symbolic links lead.
 */
#include "update/release_path.h"

#include <glib.h>

#include <memory>

namespace korvela {
namespace fs = std::filesystem;

std::string NormalizeSeparators(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool IsInsideFolder(const fs::path& folder, const fs::path& path) {
  std::error_code ec;
  // Resolves links in the part that exists and tidies the rest, so a file not yet created can be
  // checked as well.
  const fs::path root = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = root.begin();
  auto p = resolved.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the trailing-separator element of "dir/"
    // Whole parts are compared, so "/opt/app2" is not taken to lie inside "/opt/app".
    if (p == resolved.end() || *p != *r) return false;
  }
  for (; p != resolved.end(); ++p)
    if (!p->empty()) return true;
  return false;
}

namespace {

std::optional<std::string> JoinedParts(const std::string& normalized) {
  if (normalized.empty() || normalized.front() == '/') return std::nullopt;
  std::string joined;
  for (const fs::path& part : fs::path(normalized)) {
    // Refused rather than collapsed, so "ui/../a" fails too.
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    if (!joined.empty()) joined += '/';
    joined += part.string();
  }
  return joined;
}

}  // namespace

std::optional<std::string> NormalRelativeName(std::string_view name) {
  std::optional<std::string> joined = JoinedParts(NormalizeSeparators(name));
  if (!joined || joined->empty()) return std::nullopt;
  return joined;
}

std::optional<std::string> NormalRelativePrefix(std::string_view prefix) {
  const std::string normalized = NormalizeSeparators(prefix);
  std::optional<std::string> joined = JoinedParts(normalized);
  // JoinedParts drops the final separator: "./data/" comes back as "data" and is made "data/"
  // here, while "./" stays empty.
  if (joined && !joined->empty() && normalized.back() == '/') *joined += '/';
  return joined;
}

std::optional<fs::path> SafePathIn(const fs::path& releaseDir, const fs::path& base, std::string_view name) {
  const std::optional<std::string> relative = NormalRelativeName(name);
  if (!relative) return std::nullopt;
  fs::path candidate = base / *relative;
  if (!IsInsideFolder(releaseDir, candidate)) return std::nullopt;
  return candidate;
}

std::string FoldedName(std::string_view name) {
  std::string normalized = NormalizeSeparators(name);
  // g_utf8_casefold needs valid UTF-8; other bytes get ASCII lowering only, so the name can still
  // be compared.
  if (!g_utf8_validate(normalized.data(), static_cast<gssize>(normalized.size()), nullptr)) {
    for (char& c : normalized) c = g_ascii_tolower(c);
    return normalized;
  }
  std::unique_ptr<gchar, decltype(&g_free)> folded(
      g_utf8_casefold(normalized.data(), static_cast<gssize>(normalized.size())), g_free);
  return folded ? std::string(folded.get()) : normalized;
}

}  // namespace korvela
