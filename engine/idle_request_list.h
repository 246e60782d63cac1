// Idle requests from threads other than the panel's: "register this client for the idle pass".
// They get a list of their own under a lock instead of a message in the DSP-to-GUI queue, whose
// single writer is the audio thread. The application owns one list; any thread posts, the panel's
// thread takes the requests during its idle pass and adds the clients itself.
//
// Post and Withdraw lock briefly and may allocate: never call them on the audio thread. A client
// that goes away before its request was taken withdraws it, so no stale pointer is handed over.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

template <typename Client>
class IdleRequestList {
 public:
  // Any thread but the audio thread. A client already waiting is kept once.
  void Post(Client* client) {
    if (client == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(waiting_.begin(), waiting_.end(), client) == waiting_.end()) {
      waiting_.push_back(client);
    }
  }
  // Any thread but the audio thread.
  void Withdraw(Client* client) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), client), waiting_.end());
  }
  // The panel's thread: the waiting clients in the order they were posted; the list is left
  // empty.
  std::vector<Client*> TakeAll() {
    std::vector<Client*> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(waiting_);
    return taken;
  }
  bool IsEmpty() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Client*> waiting_;
};
