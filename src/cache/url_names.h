#pragma once

#include <string>
#include <string_view>

namespace korvela {

// The text of a URL after its last "/" (the whole text when there is none).
std::string FileNameFromUrl(std::string_view url);

// The cache file name of a URL: a readable stem (the last path element without
// query, cut before its first ".", characters other than letters, digits and
// "-_~%+,@" made "_", at most 64 bytes), "-", the first 16 hexadecimal digits of
// the SHA-256 of the address without its query and fragment, and ".kxd"; without
// a stem, the digits alone. Two addresses that end in the same file name get
// different files. The query is left out because the service may sign an address
// per request: the same file then keeps its cache from one play to the next.
std::string CacheFileNameFromUrl(std::string_view url);

// The name earlier versions gave a URL's cache file: its file name cut before the
// first "." plus ".kxd". Addresses in different folders share it, so a file under
// it is only taken over where its owner is known (see TCachePlace::AdoptLegacyFile).
std::string LegacyCacheFileNameFromUrl(std::string_view url);

// The host of a URL: the text after the first "//" up to a ":" (port), "/", "?"
// or "#", whichever comes first; without "//" the text from the start.
std::string DomainFromUrl(std::string_view url);

}  // namespace korvela
