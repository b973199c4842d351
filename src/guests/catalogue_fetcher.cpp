/*
 * Fetches catalogue pages on one worker thread and answers on the main thread. Fetch queues a job;
 * Work takes it, downloads and parses it without holding the lock, then posts a handler that
 * remembers the songs and calls the job's callback. The mutex guards the queue and the ending
 * flag, while the remembered songs need no lock because they stay on the main thread.
 */
#include "guests/catalogue_fetcher.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "guests/guest_requests.h"
#include "platform/main_thread.h"
#include "service/http_exchange.h"

namespace korvela {

TCataloguePage ReadCataloguePage(std::string_view body) {
  // With exceptions off, malformed text gives a discarded value, which is no object, so it ends in
  // the same error as a wrong shape.
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (!answer.is_object() || !answer.contains("Songs") || !answer["Songs"].is_array())
    throw std::runtime_error("not a catalogue answer");
  const auto text = [](const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto number = [](const nlohmann::json& o, const char* key, int fallback) {
    const auto it = o.find(key);
    return it != o.end() && it->is_number_integer() ? it->get<int>() : fallback;
  };
  TCataloguePage page;
  page.total = number(answer, "Total", 0);
  page.page = number(answer, "Page", 1);
  for (const nlohmann::json& s : answer["Songs"]) {
    if (!s.is_object()) continue;
    TCatalogueSong song{text(s, "SongNumber"), text(s, "SongName"), text(s, "Singer"), text(s, "Language"),
                        number(s, "Seconds", 0)};
    if (IsSongNumber(song.number)) page.songs.push_back(std::move(song));
  }
  return page;
}

TCatalogueFetcher::TCatalogueFetcher() : cancel_(std::make_shared<THttpCancel>()), worker_([this] { Work(); }) {}

// Handlers already posted share the alive flag, so they find it false and leave the destroyed
// object alone. The ending flag is set before the cancel, so a worker coming back from its request
// returns without taking another job.
TCatalogueFetcher::~TCatalogueFetcher() {
  *alive_ = false;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  cancel_->Cancel();
  wake_.notify_all();
  worker_.join();
}

bool TCatalogueFetcher::Fetch(const std::string& url, TDone done) {
  {
    std::lock_guard lock(mutex_);
    // The job under way has already left the queue, so nine can be held: eight waiting and one
    // running.
    if (jobs_.size() >= kMostWaiting) return false;
    jobs_.push_back(Job{url, std::move(done)});
  }
  wake_.notify_one();
  return true;
}

// The pointer holds only until Remember next clears the map, so copy the song instead of keeping
// it.
const TCatalogueSong* TCatalogueFetcher::Known(const std::string& number) const {
  const auto it = known_.find(number);
  return it == known_.end() ? nullptr : &it->second;
}

void TCatalogueFetcher::Remember(const TCataloguePage& page) {
  // A bound on what guests' searches can make the program hold; the newest answers win.
  if (known_.size() + page.songs.size() > kRememberedSongs) known_.clear();
  for (const TCatalogueSong& s : page.songs) known_[s.number] = s;
}

void TCatalogueFetcher::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
      if (ending_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::optional<TCataloguePage> page;
    std::string error;
    try {
      THttpRequest request;
      request.url = job.url;
      request.cancel = cancel_;
      request.readTimeoutMs = 8000;
      const THttpResponse response = HttpExchange(request);
      if (response.measure.ResponseCode != 200)
        error = "the catalogue answered " + std::to_string(response.measure.ResponseCode);
      else page = ReadCataloguePage(response.body);
    } catch (const std::exception& e) {
      error = e.what();
    }
    PostToMainThread(
        [this, alive = alive_, done = std::move(job.done), page = std::move(page), error] {
          if (!*alive) return;
          // Done first, so that the callback can already find these songs through Known.
          if (page) Remember(*page);
          done(page, error);
        },
        this);
  }
}

}  // namespace korvela
