#pragma once

#include <cstdint>
#include <string>

namespace korvela {

class TPageReply;

// The result channel of waiting page calls. Each waiting call carries its own
// connected socket pair: the page side keeps one end and sends the other with the
// page-call message; the program writes the payload into the end it received (the
// call's TPageReply) and closes it. The pipe name is the call's message name;
// callers of one name never take each other's results, and an unanswered result
// cannot answer a later call.
class TLumPipe {
 public:
  // Program side (main thread): the result of the call `reply` belongs to. Both
  // return at once; a long text is finished by a short-lived writer thread. A
  // reply already answered, or of a call that does not wait, takes nothing.
  static void SetResultAsString(TPageReply& reply, const std::string& StrResult);
  static void SetResultAsInteger(TPageReply& reply, int32_t IntResult);

  // Page side. Makes the pair for one call, keeps the reading end under the name
  // and returns the end to send (the caller closes its copy once sent); -1 on failure.
  static int PrepareResult(const std::string& PiPeName);
  // Wait for the result: about 1 s for it to start, about 1 s more for the rest.
  // "" or 0 when nothing came (a closed end with no bytes answers at once).
  static std::string GetResultAsString(const std::string& PiPeName);
  static int32_t GetResultAsInteger(const std::string& PiPeName);
};

}  // namespace korvela
