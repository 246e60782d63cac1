/*
 * Drives a run list over host blocks of any length, cutting each into runs that never cross a
 * sub-block boundary. ProcessBlock first delivers what other calls queued, then moves the clock,
 * and now_, sub_block_start_ and run_end_ carry the position over to the next block. The mutex
 * guards only the two queues, not the clock or the recorded vectors.
 */
#include "tests/support/test_audio_master.h"

#include <algorithm>

#include "engine/message_stream.h"
#include "engine/ug_base.h"

namespace wvtest {

void TestAudioMaster::InsertInRunList(EventProcessor* processor) {
  run_list_.Insert(processor, now_, run_end_);
}

void TestAudioMaster::RemoveFromRunList(EventProcessor* processor) { run_list_.Remove(processor); }

void TestAudioMaster::ResumeProcessor(EventProcessor* processor) {
  if (processor->suspended) InsertInRunList(processor);
}

// While stopped the module is called at once on the caller's thread; while running the message
// waits for the next ProcessBlock.
void TestAudioMaster::SendNotify(ug_base* module, int code, int value) {
  if (!running_) {
    module->OnNotify(code, value);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  notifies_.push_back({module, code, value});
}

void TestAudioMaster::OnNotifyMessage(ug_base* module, my_input_stream& payload) {
  // All five words are read, but only the last two, code and value, are used; a payload that fails
  // to yield them is dropped.
  std::int32_t words[5] = {};
  for (auto& word : words) payload >> word;
  if (payload.Failed()) return;
  if (!running_) {
    module->OnNotify(words[3], words[4]);
  } else {
    module->PostEvent(run_end_, UET_UI_NOTIFY, words[3], words[4], 0, 0, true);
  }
}

void TestAudioMaster::QueuePinDefault(ug_base* module, int plug_index, std::u16string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The text is copied because the view need not outlive the call. Unlike SendNotify, this queues
  // even when stopped.
  defaults_.push_back({module, plug_index, std::u16string(text)});
}

void TestAudioMaster::ShowMessageBox(std::u16string_view text, unsigned) {
  message_boxes.emplace_back(text);
}

bool TestAudioMaster::SendToGui(int handle, const char* id, const void* head, int head_bytes,
                                const void* tail, int tail_bytes) {
  std::string payload;
  if (head != nullptr && head_bytes > 0) payload.append(static_cast<const char*>(head), head_bytes);
  if (tail != nullptr && tail_bytes > 0) payload.append(static_cast<const char*>(tail), tail_bytes);
  gui_messages.push_back({handle, id, std::move(payload)});
  return true;
}

void TestAudioMaster::DeliverMessages() {
  std::vector<PendingNotify> notifies;
  std::vector<PendingDefault> defaults;
  {
    // Swapping the queues out lets the modules be called without the lock, so one that queues
    // something in turn does not deadlock; its entry waits for the next block.
    std::lock_guard<std::mutex> lock(mutex_);
    notifies.swap(notifies_);
    defaults.swap(defaults_);
  }
  for (const auto& d : defaults) d.module->ApplyPinDefault(d.plug_index, d.text);
  for (const auto& n : notifies) {
    // Between blocks run_end_ equals now_, so the event falls on the new block's first sample.
    n.module->PostEvent(run_end_, UET_UI_NOTIFY, n.code, n.value, 0, 0, true);
  }
}

void TestAudioMaster::ProcessBlock(int sample_count) {
  wv::AudioThreadScope audio_thread;
  DeliverMessages();
  // With sub-blocks of 32, a first block of 50 gives runs (offset 0, length 32) and (0, 18); a
  // second block of 50 finishes that sub-block with (18, 14), then runs (0, 32) and (0, 4).
  SampleTime boundary = sub_block_start_ + block_size_;
  int done = 0;
  do {
    if (now_ >= boundary) {
      sub_block_start_ = boundary;
      boundary += block_size_;
    }
    const int length = static_cast<int>(std::min<SampleTime>(boundary - now_, sample_count - done));
    run_end_ = now_ + length;
    const int offset = static_cast<int>(now_ - sub_block_start_);
    runs.push_back({offset, length});
    run_list_.Run(offset, length, now_);
    now_ += length;
    done += length;
  } while (done < sample_count);
}

}  // namespace wvtest
