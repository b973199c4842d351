#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache/down_task.h"
#include "platform/date_time.h"
#include "state/json_members.h"

namespace korvela {

using OrderedJson = json_member::Json;

class TKxObject {
 public:
  virtual ~TKxObject() = default;
};

// A media file and the cache download that fetches it.
class TKxPlayFile : public TKxObject {
 public:
  TKxPlayFile();
  ~TKxPlayFile() override;

  const std::string& FileUrl() const { return FFileUrl; }
  // Also points the download task at the new address.
  void SetFileUrl(const std::string& value);
  std::string FileName() const;
  TDownTask& CacheDown() { return *FCacheDown; }

  // Looks for a cached copy in `cacheDirs` (the first folder holding one wins and
  // becomes the task's folder; otherwise `cacheDir` does) and starts the task.
  // Without one, a copy that an earlier version cached under the name
  // "`songNumber`.kxd" is taken over when that is the name it gave this address.
  // Answers the cached file's path, or "" when none was found.
  std::string StartDownCache(const std::vector<std::string>& cacheDirs, const std::string& cacheDir,
                             const std::string& songNumber = "");
  void StopDownCache();

 private:
  std::string FFileUrl;
  std::unique_ptr<TDownTask> FCacheDown;
};

class TKxSongFile : public TKxPlayFile {
 public:
  std::string SongNumber;
  int32_t VoiceChannel = 0;  // 0: the vocal is on the first track (or channel)
  std::string Key;
  std::string AdUrl;

  std::string ToJson() const;
  void FromJson(std::string_view text);
  void FromJsonValue(const OrderedJson& object);
};

class TKxSong : public TKxObject {
 public:
  std::string SongNumber, SongName, Version, SingerName, LanguageName;
  TDateTime PublishDate = 0;
  int32_t Duration = 0;
  std::string Description, Tag, MtvStyle, MusicStyle, Feeling, Years;

  TKxSongFile& SongFile() { return *FSongFile; }
  const TKxSongFile& SongFile() const { return *FSongFile; }
  // "SongName(LanguageName)_SingerName"
  std::string Title() const;

  std::string ToJson() const;
  void FromJson(std::string_view text);
  void FromJsonValue(const OrderedJson& object);

 private:
  std::unique_ptr<TKxSongFile> FSongFile = std::make_unique<TKxSongFile>();
};

class TKxPlayItem : public TKxObject {
 public:
  TKxSong& Song() { return *FSong; }
  const TKxSong& Song() const { return *FSong; }
  TKxSongFile& SongFile() { return FSong->SongFile(); }
  const TKxSongFile& SongFile() const { return FSong->SongFile(); }
  std::string SongTitle() const { return FSong->Title(); }
  const std::string& SongNumber() const { return FSong->SongNumber; }
  const std::string& FileUrl() const { return FSong->SongFile().FileUrl(); }

 private:
  std::unique_ptr<TKxSong> FSong = std::make_unique<TKxSong>();
};

class TKxPlayOrder : public TKxPlayItem {
 public:
  int32_t OrderId = 0;
  int32_t OrdNo = 0;
  std::string Source;
  // Who will sing it; "" when nobody was named (and in orders from before names).
  std::string Performer;
  bool Played = false;  // carried for the page only

  std::string ToJson() const;
  void FromJson(std::string_view text);
  void FromJsonValue(const OrderedJson& object);

  std::string StartCache(const std::vector<std::string>& cacheDirs, const std::string& cacheDir) {
    return SongFile().StartDownCache(cacheDirs, cacheDir, SongNumber());
  }
  void StopCache() { SongFile().StopDownCache(); }

  // Installed straight on the song file's download task; an empty handler clears it.
  void SetOnCacheStart(TDownTask::TDownTaskStartEvent handler) { SongFile().CacheDown().OnStart = std::move(handler); }
  void SetOnCacheFinished(TDownTask::TDownTaskFinishedEvent handler) {
    SongFile().CacheDown().OnFinished = std::move(handler);
  }
  void SetOnCacheSegmentCompleted(TDownTask::TDownTaskSegmentEvent handler) {
    SongFile().CacheDown().OnSegmentCompleted = std::move(handler);
  }
  void SetOnCacheWoking(TDownTask::TDownTaskWorkingEvent handler) {
    SongFile().CacheDown().OnWorking = std::move(handler);
  }
  void SetOnCacheError(TDownTask::TDownTaskErrorEvent handler) { SongFile().CacheDown().OnError = std::move(handler); }
  void SetOnCacheBaseSegmentWorking(TDownTask::TDownTaskBaseSegmentWorkingEvent handler) {
    SongFile().CacheDown().OnBaseSegmentWorking = std::move(handler);
  }
};

class TKxPlayHistory : public TKxPlayItem {
 public:
  // The history's own key, beside its song's number.
  std::string SongNumber;
  TDateTime StartTime = 0;
  TDateTime StopTime = 0;

  std::string ToJson() const;
  void FromJson(std::string_view text);
  void FromJsonValue(const OrderedJson& object);
};

using TKxPlayOrders = std::vector<std::unique_ptr<TKxPlayOrder>>;
using TKxPlayHistories = std::vector<std::unique_ptr<TKxPlayHistory>>;

}  // namespace korvela
