/*
 * Controls one download order and owns the worker that fetches it. Start creates the worker, whose
 * end is posted back to the main thread, where ReleaseEndedWorker joins and frees it. State is not
 * stored but derived from the error flag, the worker's existence and the completed flag, so
 * freeing the worker is itself a change of state.
 */
#include "cache/kx_down_task.h"

#include "cache/down_pacing.h"
#include "cache/kx_down_thread.h"
#include "cache/url_names.h"
#include "platform/main_thread.h"
#include "state/json_text_writer.h"

namespace korvela {

TKxDownTask::TKxDownTask() = default;

TKxDownTask::~TKxDownTask() {
  // Expires the weak pointer held by an end notice still in the queue, which then finds no order
  // and does nothing.
  self_.reset();
  // An order being destroyed tells the page nothing: the list that held it may be
  // half-changed (the order is destroyed inside its erase or clear).
  OnDownTaskChanged = nullptr;
  Stop();
}

void TKxDownTask::Start() {
  if (FileURL().empty()) return;
  FOnError = false;
  FPaused = false;
  if (!FDownThrd) {
    FDownThrd = std::make_unique<TKxDownThread>(this);
    // The worker's end comes back to the main thread, which frees it.
    std::weak_ptr<TKxDownTask*> weak = self_;
    // OnEnded runs on the worker's own thread, which cannot join itself, so it only posts the
    // notice.
    FDownThrd->OnEnded = [weak] {
      PostToMainThread([weak] {
        if (auto self = weak.lock()) (*self)->ReleaseEndedWorker();
      });
    };
  }
  if (!FDownThrd->Started()) {
    FStartTime = Now();
    FDownThrd->Start();
  }
  Changed("State");
}

void TKxDownTask::Pause() {
  // Set before the wait, so that changes handed over meanwhile already see the order as paused.
  FPaused = true;
  Stop();
}

void TKxDownTask::Stop() {
  // Nothing of the order is touched once the wait is over.
  TRangeWorker::StopOrRelease(std::move(FDownThrd));
}

// A late notice is harmless: if the order was stopped and started again in between, the new worker
// has not ended and stays.
bool TKxDownTask::ReleaseEndedWorker() {
  if (!FDownThrd || !FDownThrd->Ended()) return false;
  FDownThrd->WaitForEnd();
  FDownThrd.reset();
  Changed("State");
  return true;
}

// An error outranks a worker that is still winding down, and a finished download stays dksDoing
// until its worker is freed.
TDownTaskState TKxDownTask::State() const {
  if (FOnError) return TDownTaskState::dksError;
  if (FDownThrd) return TDownTaskState::dksDoing;
  if (!FCompleted) return TDownTaskState::dksStoped;
  return TDownTaskState::dksCompleted;
}

double TKxDownTask::Progress() const {
  const int64_t fileSize = FFileSize;
  return fileSize <= 0 ? -1 : PercentOf(static_cast<double>(FWorkSize), static_cast<double>(fileSize));
}

std::string TKxDownTask::ToJson() const {
  return JsonObjectWriter(JsonEscape::Plain)
      .String("TaskNumber", FTaskNumber)
      .String("TaskName", FTaskName)
      .String("FileSize", std::to_string(FFileSize))
      .String("WorkSize", std::to_string(FWorkSize))
      .String("State", std::to_string(static_cast<int>(State())))
      .String("EndTime", FormatDateTime(FEndTime))
      .String("ErrorText", FErrorText)
      .Text();
}

std::string TKxDownTask::FileURL() const { return target_.Get().FileURL; }

void TKxDownTask::SetFileURL(const std::string& v) {
  target_.Update([&](Target& t) { t.FileURL = v; });
}

std::string TKxDownTask::TargetDir() const { return target_.Get().TargetDir; }

void TKxDownTask::SetTargetDir(const std::string& v) {
  target_.Update([&](Target& t) { t.TargetDir = v; });
}

std::string TKxDownTask::TargetFile() const { return target_.Get().TargetFile; }

void TKxDownTask::SetTargetFile(const std::string& v) {
  target_.Update([&](Target& t) { t.TargetFile = v; });
}

// One copy of the target keeps folder, file name and address from the same moment.
std::string TKxDownTask::TargetPath() const {
  const Target t = target_.Get();
  return t.TargetDir + "/" + (t.TargetFile.empty() ? FileNameFromUrl(t.FileURL) : t.TargetFile);
}

void TKxDownTask::SetFileSize(int64_t value) {
  if (value == FFileSize) return;
  FFileSize = value;
  Changed("FileSize");
}

void TKxDownTask::SetRatedSpeed(double value) {
  if (value == FRatedSpeed || value < 0) return;
  FRatedSpeed = value;
  if (FDownThrd) FDownThrd->CalculateShouldSleep(value);
}

void TKxDownTask::SetErrorText(const std::string& value) {
  if (value == FErrorText) return;
  FErrorText = value;
  FOnError = true;
  Changed("State,ErrorText");
}

// Start clears FOnError but keeps the text. If "Read timed out" ends two runs in a row,
// SetErrorText would ignore the second, so the flag is set here.
void TKxDownTask::SetFailed(const std::string& text) {
  if (text != FErrorText) {
    SetErrorText(text);
    return;
  }
  if (FOnError) return;
  FOnError = true;
  Changed("State");
}

void TKxDownTask::Changed(const std::string& fields) {
  if (!OnDownTaskChanged) return;
  try {
    OnDownTaskChanged(this, fields);
  } catch (...) {
    // A page that fails to show a change must not stop the order.
  }
}

}  // namespace korvela
