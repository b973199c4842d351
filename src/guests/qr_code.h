#pragma once

#include <string>
#include <vector>

namespace korvela {

// The QR code of a text as rows of modules, "1" dark and "0" light, without the
// quiet zone around it; empty when the text does not fit a QR code.
std::vector<std::string> QrRows(const std::string& text);

}  // namespace korvela
