#include "update/kx_updater.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/debug_log.h"
#include "platform/detached_start.h"
#include "platform/file_md5.h"
#include "platform/folders.h"
#include "platform/replace_file.h"
#include "update/file_text.h"
#include "update/process_check.h"
#include "update/program_files.h"
#include "update/release_path.h"
#include "update/sql_script.h"
#include "update/update_http.h"

namespace korvela {
namespace fs = std::filesystem;
namespace {

constexpr size_t kMaxDescriptionSize = 16 * 1024 * 1024;
constexpr auto kWaitStep = std::chrono::milliseconds(1000);

std::string Upper(std::string s) {
  for (char& c : s) c = g_ascii_toupper(c);
  return s;
}

bool SameDigest(const std::string& a, const std::string& b) { return !a.empty() && Upper(a) == Upper(b); }

// A file of exactly the announced size and digest.
bool FileMatches(const fs::path& path, const TUpdateFile& file) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || file.FileSize < 0 || size != static_cast<uintmax_t>(file.FileSize)) return false;
  return SameDigest(FileMD5(path), file.MD5);
}

bool IsPlainFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// New program files have to stay runnable once copied in.
unsigned ModeForNewFile(const fs::path& source) {
  char head[4] = {};
  if (std::FILE* f = std::fopen(source.c_str(), "rb")) {
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if ((n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
        (n >= 2 && head[0] == '#' && head[1] == '!'))
      return 0755;
  }
  return 0644;
}

// A normalised relative name as a URL path: unsafe characters escaped.
std::string UrlPathOf(const std::string& name) {
  std::unique_ptr<char, decltype(&g_free)> escaped(g_uri_escape_string(name.c_str(), "/", TRUE), g_free);
  return escaped.get();
}

fs::path Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? fs::absolute(path, ec) : resolved;
}

}  // namespace

const char* UpdateStateName(int32_t state) {
  switch (state) {
    case ustUnStart: return "ustUnStart";
    case ustCompared: return "ustCompared";
    case ustDownloaded: return "ustDownloaded";
    case ustCopied: return "ustCopied";
    case ustExcuted: return "ustExcuted";
    case ustCleaned: return "ustCleaned";
    default: return "ustUnknown";
  }
}

TKxUpdater::TKxUpdater(fs::path mainExe, fs::path updaterDir, TUpdaterOptions options, int)
    : FMainExe(Canonical(mainExe)),
      FReleasetDir(FMainExe.parent_path()),
      FUpdateDir(FReleasetDir / "update"),
      FUpdaterFile(ProgramFile()),
      FIni(Canonical(updaterDir) / kUpdateIniName),
      FOptions(std::move(options)),
      FSource(FOptions.publicKey) {}

TKxUpdater::TKxUpdater(fs::path mainExe, std::vector<std::string> updateUrls, fs::path updaterDir,
                       TUpdaterOptions options)
    : TKxUpdater(std::move(mainExe), std::move(updaterDir), std::move(options), 0) {
  FUpdateUrls = std::move(updateUrls);
  // The saved description has a fixed name, as a name taken from an address could be
  // any installed file; it is the pending one until the release is installed.
  FUpdateInfoFile = FReleasetDir / kPendingInfoName;
  FFreshUpdate = true;
  RecordFreshUpdate();
}

void TKxUpdater::RecordFreshUpdate() {
  FIni.WriteInfoFile(FUpdateInfoFile.filename().string());
  // A run that is interrupted before its download must be able to fetch again.
  FIni.WriteUrls(FUpdateUrls);
}

TKxUpdater::TKxUpdater(fs::path mainExe, fs::path updaterDir, TUpdaterOptions options)
    : TKxUpdater(std::move(mainExe), updaterDir, std::move(options), 0) {
  FUpdateUrls = FIni.ReadUrls();
  // An update recorded by an earlier update program saved its description under
  // the installed name.
  const bool installedName = FIni.ReadInfoFile() == kInstalledInfoName;
  FUpdateInfoFile = FIni.File().parent_path() / (installedName ? kInstalledInfoName : kPendingInfoName);
}

void TKxUpdater::Start(bool restartMainExe) {
  DebugLog("Update Start!");
  std::error_code ec;
  if (!FUpdateUrls.empty() || fs::exists(FUpdateInfoFile, ec)) {
    Checkpoint("State=" + std::to_string(ReadState()));
    // An update recorded past its download is finished first, with only the steps
    // it has not done: from state 5 that is the clean-up's tail, so its scripts never
    // run twice. A fresh run then goes on with the update it was given.
    bool goOn = true;
    if (ReadState() >= ustDownloaded) {
      if (ReadState() == ustCleaned) FinishCleanUp();
      InstallDownloaded();
      goOn = FFreshUpdate;
      if (goOn && ReadState() == ustUnStart) {
        RecordFreshUpdate();
        WriteState(ustUnStart);
      }
    }
    if (goOn) {
      if (ReadState() < ustDownloaded) CompareFiles();
      if (ReadState() < ustDownloaded) DownloadFiles();
      InstallDownloaded();
    }
  }
  if (restartMainExe && ReadState() == ustDownloaded) {
    // "update.ini" could not record the install's progress (a full disk): the main
    // program would only hand the same update straight back, again and again.
    DebugLog("Error.Start: update.ini still records the downloaded update, " + FMainExe.string() + " is not restarted");
  } else if (restartMainExe) {
    DebugLog("Open MainExe.");
    StartDetached(FMainExe, {});
  }
  DebugLog("Update End!");
}

void TKxUpdater::InstallDownloaded() {
  if (ReadState() == ustDownloaded) CopyFiles();
  if (ReadState() == ustCopied) RunScripts();
  if (ReadState() == ustExcuted) CleanFiles();
}

void TKxUpdater::WriteState(int32_t state) {
  if (!FIni.WriteState(state)) DebugLog("Error.WriteState: cannot write " + FIni.File().string());
  DebugLog(std::string("State=") + UpdateStateName(state));
  Checkpoint("State=" + std::to_string(state));
}

void TKxUpdater::Checkpoint(std::string_view point) const {
  if (FOptions.checkpoint) FOptions.checkpoint(point);
}

THttpSettings TKxUpdater::Http(std::chrono::milliseconds deadline) const {
  return FSource.Settings({deadline, FOptions.caFile});
}

bool TKxUpdater::LoadInfoFromUrls() {
  for (const std::string& url : FUpdateUrls) {
    std::string why;
    const std::optional<std::string> text =
        FSource.Fetch(url, kMaxDescriptionSize, Http(FOptions.downloadBaseTime), why);
    if (!text) {
      DebugLog("Error.LoadInfoFromUrls: " + url + ": " + why);
      continue;
    }
    FUpdateInfo = {};
    if (!ParseUpdateInfoText(*text, FUpdateInfo)) {
      DebugLog("Error.LoadInfoFromUrls: " + url + ": no update description");
      continue;
    }
    if (!FSource.Keyed())
      DebugLog("Warning.LoadInfoFromUrls: no update key is built in, " + url + " is taken unsigned");
    if (!WriteFileAtomically(FUpdateInfoFile, *text))
      DebugLog("Error.LoadInfoFromUrls: cannot save " + FUpdateInfoFile.string());
    return true;
  }
  FUpdateInfo = {};
  return false;
}

bool TKxUpdater::LoadInfoFromFile() {
  const std::optional<std::string> text = ReadWholeFile(FUpdateInfoFile);
  FUpdateInfo = {};
  return text && ParseUpdateInfoText(*text, FUpdateInfo);
}

void TKxUpdater::CompareFiles() {
  FDownFiles.clear();
  if (!LoadInfoFromUrls()) {
    DebugLog("Error.CompareFiles: no update description could be used, nothing is installed");
    return;
  }
  for (const TUpdateFile& file : FUpdateInfo.UpdateFiles) {
    const std::optional<fs::path> installed = SafeReleasePath(FReleasetDir, file.FileName);
    if (!installed || !FileMatches(*installed, file)) FDownFiles.push_back(file.FileName);
    DebugLog("Comparing...");
  }
  WriteState(ustCompared);
}

void TKxUpdater::DownloadFiles() {
  // Without a description fetched in this run there is nothing to download against.
  if (IsInfoEmpty(FUpdateInfo)) return;
  std::error_code ec;
  fs::remove_all(FUpdateDir, ec);
  size_t count = 0;
  for (const std::string& name : FDownFiles) {
    const auto file = std::find_if(FUpdateInfo.UpdateFiles.begin(), FUpdateInfo.UpdateFiles.end(),
                                   [&](const TUpdateFile& f) { return f.FileName == name; });
    const std::optional<fs::path> installed = SafeReleasePath(FReleasetDir, name);
    if (file == FUpdateInfo.UpdateFiles.end() || !installed) {
      DebugLog("Error.DownloadFiles: refused " + name);
    } else {
      const fs::path relative = installed->lexically_relative(FReleasetDir);
      const fs::path target = FUpdateDir / relative;
      for (const std::string& address : FUpdateUrls) {
        const std::string base = address.substr(0, address.rfind('/') + 1);
        if (DownloadFile(base + UrlPathOf(relative.generic_string()), target, *file)) {
          ++count;
          break;
        }
      }
    }
    DebugLog("downloading...");
  }
  if (count != FDownFiles.size()) return;
  SyncStagingFolders();
  WriteState(ustDownloaded);
}

// The staged files' entries in their folders, and the staging folder's own.
void TKxUpdater::SyncStagingFolders() const {
  std::error_code ec;
  if (!IsPlainFolder(FUpdateDir)) return;
  SyncFolder(FUpdateDir);
  for (fs::recursive_directory_iterator it(FUpdateDir, ec), end; !ec && it != end; it.increment(ec))
    if (fs::is_directory(it->symlink_status())) SyncFolder(it->path());
  SyncFolder(FReleasetDir);
}

// The body is capped at the described size and the whole download at a deadline,
// so a server that sends too much or dribbles can neither fill the disk nor hold
// the update for good.
bool TKxUpdater::DownloadFile(const std::string& url, const fs::path& target, const TUpdateFile& file) {
  if (file.FileSize < 0 || !MakeFolders(target.parent_path(), 0755)) return false;
  const auto fail = [&](const std::string& why) {
    std::error_code ec;
    fs::remove(target, ec);
    DebugLog("Error.Download: " + url + ": " + why);
    return false;
  };
  std::string why = "no length announced";
  const int64_t announced = HttpContentLength(url, Http(FOptions.downloadBaseTime), &why);
  if (announced < 0) return fail(why);
  if (announced != file.FileSize)
    return fail(std::to_string(announced) + " bytes announced, " + std::to_string(file.FileSize) + " described");
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) return fail("cannot create " + target.string());
  const int64_t slowest = std::max<int64_t>(1, FOptions.slowestBytesPerSecond);
  const auto deadline = FOptions.downloadBaseTime + std::chrono::milliseconds(int64_t{file.FileSize} * 1000 / slowest);
  std::string error = HttpGetToFile(url, out, file.FileSize, Http(deadline));
  // On disk before state 2 is recorded: a crash after it must not leave staged
  // files that were only ever in memory.
  if (::fsync(::fileno(out)) != 0 && error.empty()) error = "cannot sync " + target.string();
  if (std::fclose(out) != 0 && error.empty()) error = "cannot write " + target.string();
  if (!error.empty()) return fail(error);
  // The length alone does not show a wrong or tampered file: the digest must match too.
  if (!FileMatches(target, file)) return fail("not the described file");
  return true;
}

void TKxUpdater::CopyFiles() {
  while (IsExeRunning(FMainExe)) {
    std::this_thread::sleep_for(kWaitStep);
    DebugLog("Waitinging...");
  }
  if (!InstallStagedFiles()) {
    // Fetched again from scratch by the next run; state 2 would only hand the same
    // staged files back at every start of the main program.
    WriteState(ustCompared);
    return;
  }
  WriteState(ustCopied);
}

// Every staged file is first copied beside its target and that copy checked against
// the description, size and digest; only when all are right do they replace the
// installed files. A staged file that differs, or one the description does not name,
// installs nothing. A file that cannot be copied is skipped, as before.
bool TKxUpdater::InstallStagedFiles() {
  if (!IsPlainFolder(FUpdateDir)) return true;
  if (IsInfoEmpty(FUpdateInfo) && !LoadInfoFromFile()) {
    DebugLog("Error.CopyFiles: no description in " + FUpdateInfoFile.string() + ", nothing installed");
    return false;
  }
  std::map<std::string, const TUpdateFile*> described;
  for (const TUpdateFile& f : FUpdateInfo.UpdateFiles)
    if (const std::optional<std::string> name = NormalRelativeName(f.FileName)) described[*name] = &f;
  std::vector<TPendingFile> pending;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(FUpdateDir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status();
    if (fs::is_directory(status)) continue;
    const std::string name = it->path().lexically_relative(FUpdateDir).generic_string();
    const auto entry = described.find(name);
    if (!fs::is_regular_file(status) || entry == described.end()) {
      DebugLog("Error.CopyFiles: staged file " + name + " is not in the description, nothing installed");
      return false;
    }
    // The user's queue and service address, and the update's own records, stay
    // the program's even when a package carries a file of the same name.
    if (IsProgramOwnFile(name)) {
      DebugLog("Error.CopyFiles: staged file " + name + " is the program's own, kept as it is");
      continue;
    }
    const std::optional<fs::path> target = SafeReleasePath(FReleasetDir, name);
    const bool placed = target && MakeFolders(target->parent_path(), 0755);
    std::optional<TPendingFile> copy =
        placed ? TPendingFile::CopyOf(*target, it->path(), ModeForNewFile(it->path())) : std::nullopt;
    if (!copy) {
      DebugLog("Error.CopyFiles: " + name);
      continue;
    }
    if (!FileMatches(copy->Temporary(), *entry->second)) {
      DebugLog("Error.CopyFiles: staged file " + name + " differs from the description, nothing installed");
      return false;
    }
    pending.push_back(std::move(*copy));
  }
  if (ec) {
    DebugLog("Error.CopyFiles: cannot read " + FUpdateDir.string() + ", nothing installed");
    return false;
  }
  for (TPendingFile& file : pending)
    if (!file.Commit()) DebugLog("Error.CopyFiles: cannot replace " + file.Target().string());
  return true;
}

void TKxUpdater::RunScripts() {
  if (IsInfoEmpty(FUpdateInfo) && !LoadInfoFromFile()) return;
  for (const TUpdateScript& script : FUpdateInfo.UpdateScripts) {
    const bool sql = script.ScriptType == "sql";
    if (!sql && script.ScriptType != "bat" && script.ScriptType != "sh") continue;
    const std::optional<fs::path> path = SafeReleasePath(FReleasetDir, script.FileName);
    if (!path) {
      DebugLog("Error.RunScripts: refused " + script.FileName);
      continue;
    }
    if (sql) RunSqlScript(FReleasetDir, *path);
    else RunProgram(*path);
  }
  WriteState(ustExcuted);
}

void TKxUpdater::RunProgram(const fs::path& path) {
  StartDetached("/bin/sh", {path.string()}, path.parent_path());
  std::this_thread::sleep_for(kWaitStep);
}

void TKxUpdater::StripSavedInfo() {
  pugi::xml_document document;
  if (!document.load_file(FUpdateInfoFile.c_str()) || !document.document_element()) return;
  pugi::xml_node root = document.document_element();
  bool stripped = false;
  for (const char* name : {"UpdateFiles", "UpdateScripts", "RemainFiles"})
    while (pugi::xml_node child = root.child(name)) stripped = root.remove_child(child) || stripped;
  if (!stripped) return;
  std::ostringstream text;
  document.save(text);
  if (!WriteFileAtomically(FUpdateInfoFile, text.str()))
    DebugLog("Error.CleanFiles: cannot save " + FUpdateInfoFile.string());
}

bool TKxUpdater::IsKept(const fs::path& file, const std::set<std::string>& names,
                        const std::vector<std::string>& prefixes) const {
  if (file == FUpdaterFile) return true;  // the running update program
  // The program's own data and the update's own files, whatever the lists say;
  // the update's files may also lie in the update program's folder.
  const std::string relative = file.lexically_relative(FReleasetDir).generic_string();
  if (IsProgramOwnFile(relative)) return true;
  if (file.parent_path() == FIni.File().parent_path() && IsProgramOwnFile(file.filename().string())) return true;
  const std::string name = FoldedName(relative);
  if (names.contains(name)) return true;
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return name.starts_with(p); });
}

// Every step before the record of state 5 can run again after a kill and needs the
// full saved description, which is therefore stripped only after that record.
void TKxUpdater::CleanFiles() {
  const bool described = !IsInfoEmpty(FUpdateInfo) || LoadInfoFromFile();
  std::error_code ec;
  fs::remove_all(FUpdateDir, ec);
  Checkpoint("CleanFiles.Staging");
  if (described) {
    DeleteUnlistedFiles();
    Checkpoint("CleanFiles.Unlisted");
    for (const TUpdateScript& script : FUpdateInfo.UpdateScripts)
      if (const std::optional<fs::path> path = SafeReleasePath(FReleasetDir, script.FileName)) fs::remove(*path, ec);
    Checkpoint("CleanFiles.Scripts");
  } else {
    // Without the list nothing can be told apart from what the update installed;
    // deleting nothing is the safe end (left by a run that stripped it too early).
    DebugLog("Error.CleanFiles: no description in " + FUpdateInfoFile.string() + ", nothing deleted");
  }
  WriteState(ustCleaned);
  FinishCleanUp();
}

void TKxUpdater::DeleteUnlistedFiles() {
  // Symbolic links are removed as links and never followed, so nothing outside
  // the release folder is touched. Both sides of every comparison are normalised
  // relative names: "./korvela" and "ui//Index.kx" name installed files too.
  std::set<std::string> names;
  for (const TUpdateFile& f : FUpdateInfo.UpdateFiles)
    if (const std::optional<fs::path> path = SafeReleasePath(FReleasetDir, f.FileName))
      names.insert(FoldedName(path->lexically_relative(FReleasetDir).generic_string()));
  std::vector<std::string> prefixes;
  for (const std::string& prefix : FUpdateInfo.RemainFiles)
    if (const std::optional<std::string> normalized = NormalRelativePrefix(prefix))
      prefixes.push_back(FoldedName(*normalized));
  std::error_code ec;
  std::vector<fs::path> unlisted;
  const auto options = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it(FReleasetDir, options, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_directory(it->symlink_status())) continue;
    if (!IsKept(it->path(), names, prefixes)) unlisted.push_back(it->path());
  }
  for (const fs::path& file : unlisted) fs::remove(file, ec);
}

// What is left once state 5 is recorded; a run resumed there does only this. The
// saved description keeps its root element and attributes for the version check,
// which finds it only now: the release is installed.
void TKxUpdater::FinishCleanUp() {
  StripSavedInfo();
  Checkpoint("CleanFiles.Stripped");
  PutInfoInPlace();
  // The main program's record of handing this update over has served its turn.
  std::error_code ec;
  fs::remove(FReleasetDir / kHandOverName, ec);
  if (::unlink(FIni.File().c_str()) != 0) DebugLog("delete ini file fail!");
}

void TKxUpdater::PutInfoInPlace() {
  const fs::path installed = FReleasetDir / kInstalledInfoName;
  if (FUpdateInfoFile == installed) return;
  // Gone when a run killed after the move resumes here.
  if (::rename(FUpdateInfoFile.c_str(), installed.c_str()) != 0) {
    if (errno != ENOENT)
      DebugLog("Error.CleanFiles: cannot move " + FUpdateInfoFile.string() + " to " + installed.string());
    return;
  }
  SyncFolder(FReleasetDir);
}

}  // namespace korvela
