#pragma once

#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace korvela {

// An error message's text; its debug detail goes to the debug log after `logPrefix`.
std::string GstErrorText(GstMessage* message, const std::string& logPrefix);

// Why a pipeline would not start: the error its bus holds, or `otherwise`.
std::string GstStartFailure(GstElement* pipeline, const std::string& otherwise, const std::string& logPrefix);

}  // namespace korvela
