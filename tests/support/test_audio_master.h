// A small stand-in for the engine: a per-instance sub-block size and sample clock, the run list,
// and the sub-block grid of the real engine's block loop. Messages the modules send to the panel
// side are recorded; "noti" and pin defaults from other threads wait under a mutex (the real
// engine carries them in its lock-free queue) and are delivered at the start of the next block.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio_master_interface.h"
#include "engine/lookup_table.h"
#include "engine/run_list.h"

namespace wvtest {

class TestAudioMaster : public IWvAudioMaster {
 public:
  explicit TestAudioMaster(int block_size = 32, float sample_rate = 44100.0f)
      : block_size_(block_size), sample_rate_(sample_rate) {}

  int GetBlockSize() const override { return block_size_; }
  float GetSampleRate() const override { return sample_rate_; }
  SampleTime GetSubBlockStart() const override { return sub_block_start_; }
  SampleTime GetNow() const override { return now_; }
  SampleTime GetRunEnd() const override { return run_end_; }
  bool IsRunning() const override { return running_; }
  void InsertInRunList(EventProcessor* processor) override;
  void RemoveFromRunList(EventProcessor* processor) override;
  void ResumeProcessor(EventProcessor* processor) override;
  void SendNotify(ug_base* module, int code, int value) override;
  void OnNotifyMessage(ug_base* module, my_input_stream& payload) override;
  void QueuePinDefault(ug_base* module, int plug_index, std::u16string_view text) override;
  void ShowMessageBox(std::u16string_view text, unsigned flags) override;
  bool SendToGui(int handle, const char* id, const void* head, int head_bytes, const void* tail,
                 int tail_bytes) override;
  void SendUiRefresh(int handle) override { refreshes.push_back(handle); }
  bool RequestStop() override { return stop_requested = true; }
  LookupTableRegistry* GetLookupTables() override { return &lookup_tables_; }

  void SetRunning(bool running) { running_ = running; }
  // Runs one host block on the sub-block grid, marked as the audio thread.
  void ProcessBlock(int sample_count);
  RunList& GetRunList() { return run_list_; }
  bool InRunList(const EventProcessor* processor) const { return run_list_.Contains(processor); }

  struct Run {
    int offset;
    int count;
  };
  std::vector<Run> runs;
  std::vector<std::u16string> message_boxes;
  std::vector<int> refreshes;
  struct GuiMessage {
    int handle;
    std::string id;
    std::string payload;
  };
  std::vector<GuiMessage> gui_messages;
  bool stop_requested = false;

 private:
  struct PendingNotify {
    ug_base* module;
    int code;
    int value;
  };
  struct PendingDefault {
    ug_base* module;
    int plug_index;
    std::u16string text;
  };
  void DeliverMessages();

  int block_size_;
  float sample_rate_;
  std::atomic<bool> running_{false};
  SampleTime now_ = 0;
  SampleTime sub_block_start_ = 0;
  SampleTime run_end_ = 0;
  RunList run_list_;
  LookupTableRegistry lookup_tables_;
  std::mutex mutex_;
  std::vector<PendingNotify> notifies_;
  std::vector<PendingDefault> defaults_;
};

}  // namespace wvtest
