#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvela {

// Descriptions written for either system use "\" and "/" alike; here both are "/".
std::string NormalizeSeparators(std::string_view name);

// A description's relative name in the one form every comparison uses: "/" between
// the parts, "." and empty parts dropped ("./ui//Index.kx" is "ui/Index.kx").
// nullopt when the name is absolute, has a ".." part, or names nothing.
std::optional<std::string> NormalRelativeName(std::string_view name);

// A kept prefix ("RemainFiles" entry) in the same form; a trailing separator stays
// ("./data/" is "data/"), and an entry naming the folder itself ("./") is "", which
// keeps everything. nullopt when it is absolute or has a ".." part.
std::optional<std::string> NormalRelativePrefix(std::string_view prefix);

// The file a description's relative name stands for: `base` (a folder inside
// `releaseDir`, usually the release folder itself) joined with `name`. Refused
// (nullopt) when the name is empty, absolute, has a ".." part, or leads (through
// symbolic links too) anywhere outside the release folder, so an update can never
// write, run or keep anything but the installation's own files.
std::optional<std::filesystem::path> SafePathIn(const std::filesystem::path& releaseDir,
                                                const std::filesystem::path& base, std::string_view name);
inline std::optional<std::filesystem::path> SafeReleasePath(const std::filesystem::path& releaseDir,
                                                            std::string_view name) {
  return SafePathIn(releaseDir, releaseDir, name);
}

// True when `path`, with symbolic links resolved, lies inside `folder` (not `folder` itself).
bool IsInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

// Case-folded form of a relative name for the clean-up's case-blind comparisons.
std::string FoldedName(std::string_view name);

}  // namespace korvela
