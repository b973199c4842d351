#pragma once

#include <string>
#include <string_view>

namespace korvela {

// The text of a URL after its last "/" (the whole text when there is none).
std::string FileNameFromUrl(std::string_view url);

// The cache file name of a URL: its file name cut before the first "." plus ".kxd".
std::string CacheFileNameFromUrl(std::string_view url);

// The host of a URL: the text after the first "//" up to a ":" (port), "/", "?"
// or "#", whichever comes first; without "//" the text from the start.
std::string DomainFromUrl(std::string_view url);

}  // namespace korvela
