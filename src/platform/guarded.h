#pragma once

#include <mutex>
#include <utility>

namespace korvela {

// A value that worker threads read while the main thread may change it: each
// read copies it whole and each change is made under the same lock, so a reader
// never sees half of a change.
template <class T>
class TGuarded {
 public:
  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Runs `change` on the value under the lock.
  template <class Change>
  void Update(Change&& change) {
    std::lock_guard lock(mutex_);
    std::forward<Change>(change)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace korvela
