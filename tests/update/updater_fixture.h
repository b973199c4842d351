#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ref_service.h"
#include "support/temp_dir.h"

namespace korvela::test {

// One file of a package the test serves: its content, and optionally a digest or
// size that lies about it.
struct PackageFile {
  std::string name;  // as written in the description
  std::string content;
  std::optional<std::string> md5 = {};
  std::optional<long> size = {};
};

struct Package {
  std::vector<PackageFile> files;
  std::string scripts;  // "UpdateScripts" FileName; none when empty
  std::string remain;   // "RemainFiles" FileName; none when empty
  std::string releaseDate = "2026-05-01";
};

std::string Md5Of(const std::string& content);

// The tests' update key (the secret half), made by the build; the tests' update
// program has its public half built in.
std::filesystem::path TestUpdateKey();
// A new key pair made with kxsign: `secretFile` and `secretFile`.pub.
void MakeUpdateKey(const std::filesystem::path& secretFile);
// Signs `file` with kxsign, as a release is signed: writes `file`.sig.
void SignFile(const std::filesystem::path& file, const std::filesystem::path& key = TestUpdateKey());
// This computer's first IPv4 address other than loopback, if it has one: a server
// there is "another computer" to the update program, and the traffic stays here.
std::optional<std::string> NonLoopbackAddress();

// A temporary installation ("release/" with the update program and a stand-in
// main program "korvela"), a served folder ("served/") on the reference service,
// and runs of the real update program against them.
class UpdaterFixture : public ::testing::Test {
 protected:
  UpdaterFixture();
  ~UpdaterFixture() override;

  std::filesystem::path release() const { return tmp_ / "release"; }
  std::filesystem::path outside() const { return tmp_ / "outside"; }
  std::filesystem::path mainExe() const { return release() / "korvela"; }
  std::filesystem::path marker() const { return tmp_ / "main-started.txt"; }
  std::string DescriptionUrl() const { return service_->Url("/pkg/update.xml"); }
  std::filesystem::path ServedDescription() const { return tmp_ / "served/pkg/update.xml"; }
  // The signature of `text` with the tests' key.
  std::string SignatureOf(const std::string& text);

  // Writes the package under served/pkg/ with its "update.xml", signed with the
  // tests' key ("update.xml.sig").
  void Serve(const Package& package);
  void Install(const std::string& name, const std::string& content);

  // Starts the update program of the release folder (the tests' build unless
  // UseShippedUpdater); a non-empty `hold` stops it at that point ("State=2").
  pid_t Spawn(const std::vector<std::string>& arguments, const std::string& hold = {});
  // Puts the shipped update program into the release folder instead of the tests' build.
  void UseShippedUpdater();
  // Waits for the process to end (generous limit); its exit status or -1.
  int Wait(pid_t pid);
  void Kill(pid_t pid);
  // Runs the update program to its end.
  void Run(const std::vector<std::string>& arguments);
  bool WaitForLogLine(const std::string& line, int seconds = 60);
  std::vector<std::string> LogLines() const;
  bool HasLogLine(const std::string& line) const;
  int IniState() const;  // -1 when "update.ini" is missing
  bool WaitForFile(const std::filesystem::path& file, int seconds = 60);
  // Starts the stand-in main program from the release folder (it sleeps).
  pid_t StartMainProgram();
  // The main program's start-up check for a downloaded update, in this process,
  // with the log and the stand-in main program's marker the update program it
  // starts is to use. True when it handed over.
  bool HandOverAtStart();

  TempDir tmp_;
  std::unique_ptr<RefService> service_;
  // "NAME=value" entries added to the update program's environment.
  std::vector<std::string> extraEnv_;
  // As on a full disk: the update program, and what it starts, can create files but
  // write nothing into them. Its log lines reach the log through standard error.
  bool diskFull_ = false;

 private:
  std::vector<pid_t> children_;
};

}  // namespace korvela::test
