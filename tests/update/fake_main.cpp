// Stands in for the main program in the update program's tests: notes each start
// in the file named by KORVELA_FAKE_MAIN_MARKER, then sleeps as many seconds as its
// first argument says (none: ends at once).
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  if (const char* marker = std::getenv("KORVELA_FAKE_MAIN_MARKER")) {
    std::ofstream(marker, std::ios::app) << "started " << argc - 1 << "\n";
  }
  if (argc > 1) ::sleep(static_cast<unsigned>(std::atoi(argv[1])));
  return 0;
}
