#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "update/description_source.h"
#include "update/update_info.h"
#include "update/update_ini.h"
#include "update/updater_options.h"

namespace korvela {

// Progress of an update as recorded in "update.ini".
enum TUpdateState : int32_t {
  ustUnStart = 0,
  ustCompared = 1,
  ustDownloaded = 2,
  ustCopied = 3,
  ustExcuted = 4,
  ustCleaned = 5,
};

// Brings the installed files of the main program up to an update description:
// compare, download into "update/", wait for the main program to end, copy, run
// the scripts, clean up. Every step records its end in "update.ini", so a run that
// is interrupted resumes where it stopped.
class TKxUpdater {
 public:
  // A fresh update from the description addresses (in order of preference).
  // `updaterDir` is where "update.ini" lives: the update program's own folder.
  TKxUpdater(std::filesystem::path mainExe, std::vector<std::string> updateUrls, std::filesystem::path updaterDir,
             TUpdaterOptions options = {});
  // Resumes the update recorded in "update.ini".
  TKxUpdater(std::filesystem::path mainExe, std::filesystem::path updaterDir, TUpdaterOptions options = {});

  // Runs the steps the recorded state calls for; restarts the main program at the
  // end when `restartMainExe`.
  void Start(bool restartMainExe);

  int32_t ReadState() const { return FIni.ReadState(); }
  void WriteState(int32_t state);
  void CompareFiles();
  void DownloadFiles();
  void CopyFiles();
  void RunScripts();
  void CleanFiles();

  const std::filesystem::path& UpdateInfoFile() const { return FUpdateInfoFile; }
  const std::vector<std::string>& DownFiles() const { return FDownFiles; }
  const TUpdateInfo& UpdateInfo() const { return FUpdateInfo; }

 private:
  TKxUpdater(std::filesystem::path mainExe, std::filesystem::path updaterDir, TUpdaterOptions options, int);
  void Checkpoint(std::string_view point) const;
  THttpSettings Http(std::chrono::milliseconds deadline) const;
  bool LoadInfoFromUrls();
  bool LoadInfoFromFile();
  bool DownloadFile(const std::string& url, const std::filesystem::path& target, const TUpdateFile& file);
  void RunProgram(const std::filesystem::path& path);
  void StripSavedInfo();
  void DeleteUnlistedFiles();
  void FinishCleanUp();
  void PutInfoInPlace();
  void RecordFreshUpdate();
  void InstallDownloaded();
  bool InstallStagedFiles();
  void SyncStagingFolders() const;
  bool IsKept(const std::filesystem::path& file, const std::set<std::string>& names,
              const std::vector<std::string>& prefixes) const;

  std::filesystem::path FMainExe;
  std::vector<std::string> FUpdateUrls;
  TUpdateInfo FUpdateInfo;
  std::filesystem::path FUpdateInfoFile;
  std::vector<std::string> FDownFiles;
  std::filesystem::path FReleasetDir;
  std::filesystem::path FUpdateDir;
  std::filesystem::path FUpdaterFile;  // the running update program, which the clean-up keeps
  TUpdateIni FIni;
  TUpdaterOptions FOptions;
  TDescriptionSource FSource;
  bool FFreshUpdate = false;  // started with addresses rather than to resume
};

// The state's name as the log writes it ("ustCompared").
const char* UpdateStateName(int32_t state);

}  // namespace korvela
