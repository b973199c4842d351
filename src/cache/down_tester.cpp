#include "cache/down_tester.h"

#include <glib.h>

#include <charconv>
#include <filesystem>
#include <thread>

#include "platform/main_thread.h"
#include "state/json_text_writer.h"

namespace korvela {
namespace {

// A JSON number that always shows a fraction: 2 is written 2.0.
std::string FractionNumber(double value) {
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  std::string text(buf, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

TDownTester::~TDownTester() {
  PumpUntil([this] { return runningThreads_ == 0; }, kWaitForever);
}

void TDownTester::AddServer(const std::string& serverId, const std::string& testUrl) {
  FTesterList.Add(std::make_unique<TSiteTester>(serverId, testUrl));
}

void TDownTester::Start() {
  std::lock_guard lock(runMutex_);
  // Test files go to a private temporary folder, removed after the run.
  gchar* made = g_dir_make_tmp("korvela-speedtest-XXXXXX", nullptr);
  if (made == nullptr) return;
  const std::filesystem::path folder(made);
  g_free(made);
  for (size_t i = 0; i < FTesterList.Count(); ++i) FTesterList[i].Reset();
  for (int32_t round = 0; round < FRepeatTimes; ++round)
    for (size_t i = 0; i < FTesterList.Count(); ++i) FTesterList[i].Download(folder, DownloadTimeoutMs);
  FTesterList.SortBySpeed();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

void TDownTester::StartInThrd() {
  try {
    ++runningThreads_;
    std::thread([this] {
      Start();
      if (OnFinishDownTest) RunOnMainThread([this] { OnFinishDownTest(this); });
      --runningThreads_;
    }).detach();
  } catch (...) {
    --runningThreads_;
  }
}

std::string TDownTester::Summary() const {
  std::string text;
  for (size_t i = 0; i < FTesterList.Count(); ++i) text += (i ? ";" : "") + FTesterList[i].Name();
  return text;
}

std::string TDownTester::Report() const {
  std::vector<std::string> testers;
  for (size_t i = 0; i < FTesterList.Count(); ++i) {
    const TSiteTester& t = FTesterList[i];
    testers.push_back(JsonObjectWriter()
                          .String("Name", t.Name())
                          .String("DownUrl", t.DownUrl())
                          .Integer("UsedTime", t.UsedTime())
                          .Integer("WorkSize", t.WorkSize())
                          .Raw("DownSpeed", FractionNumber(t.DownSpeed()))
                          .Text());
  }
  return JsonObjectWriter()
      .String("Summary", Summary())
      .Integer("RepeatTimes", FRepeatTimes)
      .Raw("TesterList", JsonArrayText(testers))
      .Text();
}

void TDownTester::StartTest(std::function<void()> onFinished) {
  OnFinishDownTest = [onFinished = std::move(onFinished)](TDownTester*) {
    if (onFinished) onFinished();
  };
  StartInThrd();
}

std::vector<TSpeedSiteResult> TDownTester::SiteResults() const {
  std::vector<TSpeedSiteResult> results;
  for (size_t i = 0; i < FTesterList.Count(); ++i) {
    const TSiteTester& site = FTesterList[i];
    results.push_back({site.Name(), site.DownUrl(), site.UsedTime(), site.WorkSize()});
  }
  return results;
}

}  // namespace korvela
