#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvela::test {

struct StartedXServer {
  pid_t pid = -1;
  int display = -1;  // -1: the server did not start (it has been stopped again)
};

// Starts an X server (`program` with `args`, "-displayfd <fd>" put first) that
// picks a free display number and reports it; waits up to 30 s for the report.
// The server dies with the test process, also when the test crashes. `quiet`
// sends its own output to /dev/null.
StartedXServer StartXServer(const std::string& program, const std::vector<std::string>& args, bool quiet);

}  // namespace korvela::test
