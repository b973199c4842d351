/*
 * Runs the update program from its command line: takes the instance lock, checks the arguments and
 * lets a TKxUpdater work after libcurl's global start. A second argument that begins with "/"
 * resumes an update; otherwise it is a ";"-joined address list. Each path returns 0, so the exit
 * code does not tell the outcome.
 */
#include "update/updater_program.h"

#include <curl/curl.h>

#include <filesystem>
#include <string>

#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/trim.h"
#include "update/kx_updater.h"
#include "update/process_check.h"
#include "update/text_list.h"

namespace korvela {

int RunUpdaterProgram(int argc, char** argv, const TUpdaterOptions& options) {
  namespace fs = std::filesystem;
  const std::string first = argc > 1 ? argv[1] : "";
  const std::string second = argc > 2 ? argv[2] : "";
  DebugLog("Updater.exe Start Run!");
  DebugLog("ParamStr1=" + first);
  DebugLog("ParamStr2=" + second);
  const fs::path self = ProgramFile();
  if (!TakeInstanceLock(self)) {
    DebugLog("HasRunExe!");
    return 0;
  }
  if (first.empty() || second.empty()) {
    DebugLog("Not Enough Parameter!");
    return 0;
  }
  const fs::path given(first);
  // A bare file name is looked for beside this program; a relative path with a folder is taken
  // from the working directory.
  const fs::path mainExe = given.has_parent_path() ? fs::absolute(given) : self.parent_path() / given;
  std::error_code ec;
  if (!fs::is_regular_file(mainExe, ec)) return 0;

  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    const bool resume = second.front() == '/';
    std::vector<std::string> urls;
    if (!resume) {
      urls = SplitList(second);
      // An argument such as ";" is not empty but holds no address.
      if (urls.empty()) return 0;
    }
    TKxUpdater updater = resume ? TKxUpdater(mainExe, self.parent_path(), options)
                                : TKxUpdater(mainExe, urls, self.parent_path(), options);
    updater.Start(Trim(second, " \t\r\n") == "/w");
  }
  curl_global_cleanup();
  DebugLog("Updater.exe End Run!");
  return 0;
}

}  // namespace korvela
