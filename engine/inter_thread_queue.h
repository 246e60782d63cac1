// Byte queues between the panel (GUI thread) and the engine (audio thread), carrying framed
// messages: a 32-bit handle, a four-character id, a 32-bit payload length, the payload.
//
// Each queue has exactly one writer thread and one reader thread. The writer never blocks: what
// does not fit the lock-free ring goes into an overflow of linked blocks that the reader reads
// itself once the ring's bytes are read, so nothing waits on the writer's side for a later call
// of the writer: a reader that runs finds every message published before it looked. The reader
// delivers a message only once its whole payload is readable, and never allocates. Each message
// is handed to its receiver as a stream bounded by its own length, so a receiver that misreads
// one message cannot disturb the next.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/message_stream.h"

class InterThreadQueBase {
 public:
  virtual ~InterThreadQueBase() = default;
  virtual void Write(int bytes, const void* data) = 0;
  virtual void Read(int bytes, void* data) = 0;
  virtual void Publish() = 0;
  virtual bool IsEmpty() = 0;
  virtual int GetReadableBytes() = 0;
};

class lock_free_fifo;

// An unbounded byte queue between one writer thread and one reader thread: a ring of 1024-byte
// blocks that grows a block at a time and never refuses data. The writer publishes what it wrote
// (a release store of its position); the reader reads only published bytes and hands them back
// (a release store of its position). The writer owns the blocks and reuses one only once the
// reader has handed back every byte of it and one beyond (the reader has left it); blocks are
// freed only with the queue, so the reader never allocates or frees.
class MyLinkedBlockQue final : public InterThreadQueBase {
 public:
  static constexpr int kBlockBytes = 1024;

  MyLinkedBlockQue();
  ~MyLinkedBlockQue() override;

  // Writer thread.
  void Write(int bytes, const void* data) override;
  void Publish() override { published_.store(written_, std::memory_order_release); }
  // Bytes written and not yet handed back by the reader.
  std::int64_t UnreadBytes() const { return written_ - consumed_.load(std::memory_order_acquire); }
  // The reader has handed back every byte written.
  bool IsConsumed() const { return UnreadBytes() == 0; }
  // A write position to roll back to (used to drop an unfinished, unpublished message).
  struct Mark {
    void* block = nullptr;
    int offset = 0;
    std::int64_t written = 0;
  };
  Mark GetWriteMark() const { return {write_block_, write_offset_, written_}; }
  void TruncateTo(const Mark& mark);

  // Reader thread. Read takes published bytes and hands them back at once; ReadPending leaves
  // that to CommitRead. A null `data` skips the bytes. The caller checks GetReadableBytes first.
  void Read(int bytes, void* data) override {
    ReadPending(bytes, data);
    CommitRead();
  }
  void ReadPending(int bytes, void* data);
  void CommitRead() { consumed_.store(read_, std::memory_order_release); }
  // Published bytes not yet read.
  int GetReadableBytes() override {
    return static_cast<int>(
        std::min<std::int64_t>(published_.load(std::memory_order_acquire) - read_, 1 << 30));
  }
  void Skip(int bytes) { Read(bytes, nullptr); }

  // Either thread: nothing published waits to be handed back.
  bool IsEmpty() override {
    return published_.load(std::memory_order_acquire) == consumed_.load(std::memory_order_acquire);
  }
  // Neither thread may be active.
  void Reset();

 private:
  struct Block;
  // The block after `block`, reused when the reader has handed back all of it, else a new one.
  Block* NextWriteBlock();

  std::vector<std::unique_ptr<Block>> blocks_;  // ownership; order is kept by the next links
  // Writer.
  Block* write_block_ = nullptr;
  int write_offset_ = 0;
  std::int64_t written_ = 0;
  // Shared: each written by one side.
  alignas(64) std::atomic<std::int64_t> published_{0};  // by the writer
  alignas(64) std::atomic<std::int64_t> consumed_{0};   // by the reader
  // Reader.
  alignas(64) Block* read_block_ = nullptr;
  int read_offset_ = 0;
  std::int64_t read_ = 0;
};

// A single-writer, single-reader lock-free byte ring holding at most capacity - 1 bytes.
// Write and Read are inline: most messages are a few words, and a call per word would cost more
// than the copy.
class lock_free_fifo final : public InterThreadQueBase {
 public:
  explicit lock_free_fifo(int capacity);

  // Writer thread. Write does not test for room: check GetWritableBytes first.
  void Write(int bytes, const void* data) override {
    const auto* from = static_cast<const std::uint8_t*>(data);
    const int first = bytes < capacity_ - write_pos_ ? bytes : capacity_ - write_pos_;
    std::memcpy(data_.get() + write_pos_, from, static_cast<std::size_t>(first));
    if (bytes > first)
      std::memcpy(data_.get(), from + first, static_cast<std::size_t>(bytes - first));
    write_pos_ += bytes;
    if (write_pos_ >= capacity_) write_pos_ -= capacity_;
  }
  int GetWritableBytes();
  // Fast room test: looks at the reader's position only when the last view says no.
  bool HasRoomFor(int bytes);
  void Publish() override;
  // Unpublished writes can be taken back.
  int WritePosition() const { return write_pos_; }
  void RollBackTo(int write_position) { write_pos_ = write_position; }

  // Reader thread. A null `data` skips the bytes. Read hands the room back to the writer at once;
  // ReadPending leaves that to CommitRead, so a message read in several pieces costs the writer's
  // cache line one store.
  void Read(int bytes, void* data) override {
    ReadPending(bytes, data);
    CommitRead();
  }
  void ReadPending(int bytes, void* data) {
    int pos = local_read_pos_;
    auto* to = static_cast<std::uint8_t*>(data);
    const int first = bytes < capacity_ - pos ? bytes : capacity_ - pos;
    if (to != nullptr) {
      std::memcpy(to, data_.get() + pos, static_cast<std::size_t>(first));
      if (bytes > first)
        std::memcpy(to + first, data_.get(), static_cast<std::size_t>(bytes - first));
    }
    pos += bytes;
    if (pos >= capacity_) pos -= capacity_;
    local_read_pos_ = pos;
  }
  void CommitRead() { read_pos_.store(local_read_pos_, std::memory_order_release); }
  void Skip(int bytes);
  int GetReadableBytes() override;
  // Fast test: looks at the writer's published position only when the last view says no.
  bool CanRead(int bytes);
  // Either thread.
  bool IsEmpty() override {
    return published_pos_.load(std::memory_order_acquire) ==
           read_pos_.load(std::memory_order_acquire);
  }
  // Neither thread may be active.
  void Reset();

  int capacity() const { return capacity_; }
  int LargestMessage() const { return capacity_ - 1; }
  // Any thread: the free bytes as the published positions show them (capacity - 1 when empty);
  // a snapshot that is stale as soon as it is read.
  int FreeBytesSnapshot() const {
    int free =
        read_pos_.load(std::memory_order_acquire) - published_pos_.load(std::memory_order_acquire);
    if (free <= 0) free += capacity_;
    return free - 1;
  }

 private:
  // Each thread's private positions and each shared position sit on their own cache line, so
  // a reader polling for news does not steal the line the writer writes on every word.
  const int capacity_;
  std::unique_ptr<std::uint8_t[]> data_;
  alignas(64) std::atomic<int> read_pos_{0};       // written by the reader
  alignas(64) std::atomic<int> published_pos_{0};  // written by the writer
  alignas(64) int write_pos_ = 0;                  // writer only
  int cached_read_pos_ = 0;                        // the writer's last view of read_pos_
  alignas(64) int cached_published_pos_ = 0;       // the reader's last view of published_pos_
  int local_read_pos_ = 0;                         // the reader's position, ahead of read_pos_
};

class QueClient;

class interThreadQueUser {
 public:
  virtual ~interThreadQueUser() = default;
  // Reader thread. `payload` holds exactly this message's bytes.
  virtual void OnInterThreadMessage(int handle, int id, my_input_stream& payload) = 0;
};

// The largest message a module may send its panel in one piece: 16 MiB, what the module
// libraries' interface promises (a message of a module library's run-time part, SendMessageToGui).
inline constexpr std::int64_t kLargestPanelMessage = std::int64_t{1} << 24;
// The overflow limit of every DSP-to-GUI queue (the application's, the module bench's): what the
// audio thread may keep waiting for a panel that does not drain, beyond the ring itself. Room for
// one largest message with its framing and 4 MiB of other messages beside it; a panel that does
// not drain costs at most this much, and whole messages past it are dropped and counted.
inline constexpr std::int64_t kDspToGuiOverflowLimit = kLargestPanelMessage + (4 << 20) + 64;

class interThreadQue final : public InterThreadQueBase {
 public:
  // `overflow_limit` bounds the overflow's unread bytes (0: unbounded). A message that would push
  // them past it is dropped whole and counted, so a writer on the audio thread cannot allocate
  // without limit when nobody drains the queue.
  explicit interThreadQue(int capacity, std::int64_t overflow_limit = 0);
  ~interThreadQue() override;

  // Writer thread. The bytes written between two Publish calls form one unit that is either
  // kept whole or dropped whole. The writer follows the frames it is given: a unit holding a
  // frame whose payload length the reader would refuse (negative, or over kMaxPayloadBytes) is
  // refused whole and counted, so it can neither turn into bogus messages on the reading side nor
  // make the reader throw away the good messages around it.
  void Write(int bytes, const void* data) override;
  // Makes the unit visible to the reader, the ring's part before the overflow's.
  void Publish() override;
  // Between units: returns to the ring once the reader has read the whole overflow, then serves
  // waiting clients while the ring has room.
  void Flush();
  // A client waits at most once; it writes its message when Flush next serves it.
  void AddWaitingClient(QueClient* client);
  void RemoveWaitingClient(QueClient* client);

  // Reader thread. Dispatch delivers every whole message published before it looked, from the
  // ring and then from the overflow, and never allocates. Read takes raw bytes in the same order.
  void Dispatch(interThreadQueUser& user);
  void Read(int bytes, void* data) override {
    ReadStream(bytes, data);
    CommitStream();
  }

  // Either thread: nothing published is left to read (a snapshot).
  bool IsEmpty() override;
  // Reader thread.
  int GetReadableBytes() override;
  // Neither thread may be active.
  void Reset();

  // Any thread.
  std::int64_t DroppedMessages() const { return dropped_.load(std::memory_order_relaxed); }
  // Units refused for a payload length beyond what the reader takes.
  std::int64_t RefusedMessages() const { return refused_.load(std::memory_order_relaxed); }
  std::int64_t CorruptFrames() const { return corrupt_.load(std::memory_order_relaxed); }
  // The ring's size, its free bytes (a snapshot of the published positions) and whether the
  // writer sends to its overflow instead of the ring: what a monitor on another thread reads.
  int capacity() const { return fifo_.capacity(); }
  int FreeBytes() const { return fifo_.FreeBytesSnapshot(); }
  bool IsOverflowing() const { return overflowing_.load(std::memory_order_relaxed); }

  // The longest payload a message may carry. The writer refuses longer ones; a reader that still
  // meets one (a fault on the writing side) treats it as corruption.
  static constexpr std::int32_t kMaxPayloadBytes = 64 * 1024 * 1024;
  static constexpr int kHeaderBytes = 12;  // handle, id, payload length
  // Flush serves waiting clients only while the ring has at least this much room.
  static constexpr int kClientRoom = 1001;

 private:
  void MarkMessageStart();
  void DropCurrentMessage();
  // Follows the frames in the bytes being written; false at a payload length the reader refuses.
  bool TrackFrames(const std::uint8_t* data, int bytes);
  void DiscardReadable();
  void DispatchPending(interThreadQueUser& user);
  // Reader: the bytes in the order written, the ring's first. Overflow bytes are read only once
  // the ring holds nothing written before them: the writer goes back to the ring only when the
  // reader has read the whole overflow, and publishes the ring before the overflow.
  bool CanReadStream(int bytes);
  void ReadStream(int bytes, void* data);
  void CommitStream() {
    fifo_.CommitRead();
    overflow_.CommitRead();
  }
  class Payload;
  void ReleaseWaitingClients();

  // Writer side. direct_ is mirrored in overflowing_ for readers on other threads. Written by the
  // writer (its overflow side) and read by the reader (its readable side).
  void SetDirect(bool direct) {
    direct_ = direct;
    overflowing_.store(!direct, std::memory_order_relaxed);
  }
  bool direct_ = true;
  lock_free_fifo fifo_;
  MyLinkedBlockQue overflow_;
  QueClient* first_waiting_ = nullptr;
  QueClient* last_waiting_ = nullptr;
  std::int64_t overflow_limit_;
  bool in_message_ = false;
  bool dropping_ = false;
  // Where the writer is in the frames it writes: inside a payload (bytes left) or a header.
  struct FramePosition {
    std::int32_t payload_left = 0;
    std::int32_t header_bytes = 0;
    std::uint8_t header[kHeaderBytes] = {};
  };
  FramePosition frame_;
  struct {
    bool direct = true;
    MyLinkedBlockQue::Mark overflow;
    int ring_write_pos = 0;
    FramePosition frame;
  } message_start_;

  // Reader side, apart from the writer's fields.
  alignas(64) bool awaiting_payload_ = false;
  std::int32_t pending_handle_ = 0;
  std::int32_t pending_id_ = 0;
  std::int32_t pending_length_ = 0;

  std::atomic<std::int64_t> dropped_{0};
  std::atomic<std::int64_t> refused_{0};
  std::atomic<std::int64_t> corrupt_{0};
  std::atomic<bool> overflowing_{false};
};

// A sender that waits for room in a queue. A client unlinks itself from the queue it waits on
// when it goes away first.
class QueClient {
 public:
  QueClient() = default;
  QueClient(const QueClient&) = delete;
  QueClient& operator=(const QueClient&) = delete;
  virtual ~QueClient();

  // Writes the whole message, frame included, when the queue has room.
  virtual void QueWrite(my_output_stream& stream) = 0;

  bool IsQueued() const { return queued_; }

 private:
  friend class interThreadQue;
  QueClient* next_waiting_ = nullptr;
  bool queued_ = false;
  interThreadQue* queue_ = nullptr;
};

// Writes one framed message. The constructor writes the handle and, when an id is given, the id
// (up to four characters, first in the high byte; missing characters are 0). The caller then
// writes the 32-bit payload length and the payload, and calls Send.
//
// Small writes are gathered in the stream and handed to the queue in one piece (a typical message
// is three or four words: one queue call instead of four). Bytes not yet sent when the stream
// goes away still reach the queue, unpublished, as if written directly.
class my_msg_que_output_stream final : public my_output_stream {
 public:
  my_msg_que_output_stream(InterThreadQueBase& queue, int handle, const char* id);
  // A stream without a header, for clients writing whole frames.
  explicit my_msg_que_output_stream(InterThreadQueBase& queue) : queue_(queue) {}
  ~my_msg_que_output_stream() override { Hand(); }

  void Write(const void* data, int bytes) override {
    if (bytes <= 0 || data == nullptr) return;
    if (bytes <= kStageBytes - staged_) {
      std::memcpy(stage_ + staged_, data, static_cast<std::size_t>(bytes));
      staged_ += bytes;
      return;
    }
    Hand();
    queue_.Write(bytes, data);
  }
  void Send() {
    Hand();
    queue_.Publish();
  }

 private:
  static constexpr int kStageBytes = 48;
  void Hand() {
    if (staged_ == 0) return;
    queue_.Write(staged_, stage_);
    staged_ = 0;
  }

  InterThreadQueBase& queue_;
  int staged_ = 0;
  std::uint8_t stage_[kStageBytes];
};

// Packs a message id: "noti" gives 0x6E6F7469, "ppc" gives 0x70706300.
constexpr std::int32_t MessageId(const char* id) {
  std::uint32_t packed = 0;
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    if (!ended && id[i] == 0) ended = true;
    packed = (packed << 8) | (ended ? 0u : static_cast<std::uint8_t>(id[i]));
  }
  return static_cast<std::int32_t>(packed);
}
