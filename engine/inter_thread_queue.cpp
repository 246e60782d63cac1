#include "engine/inter_thread_queue.h"

#include <algorithm>
#include <cstring>

struct MyLinkedBlockQue::Block {
  std::atomic<Block*> next{nullptr};
  // The stream position of the block's first byte in its present use (-1: never used). Writer
  // only.
  std::int64_t start = -1;
  std::uint8_t bytes[kBlockBytes];
};

MyLinkedBlockQue::MyLinkedBlockQue() {
  blocks_.push_back(std::make_unique<Block>());
  blocks_.push_back(std::make_unique<Block>());
  blocks_[0]->next.store(blocks_[1].get(), std::memory_order_relaxed);
  blocks_[1]->next.store(blocks_[0].get(), std::memory_order_relaxed);
  blocks_[0]->start = 0;
  read_block_ = write_block_ = blocks_[0].get();
}

MyLinkedBlockQue::~MyLinkedBlockQue() = default;

// The reader reaches the next block by its link only once bytes beyond this one are published,
// and the link is stored (release) before they are: a block inserted here is never missed.
MyLinkedBlockQue::Block* MyLinkedBlockQue::NextWriteBlock() {
  Block* next = write_block_->next.load(std::memory_order_relaxed);
  // Reused only once the reader has handed back a byte beyond its last use, and so has left it.
  // A reader that has handed back exactly its last byte may still stand at its end, about to
  // follow its link to what came after it: a writer that reused it would change that link once
  // it filled the block again, and the reader would skip everything written in between.
  if (next->start >= 0 && next->start + kBlockBytes >= consumed_.load(std::memory_order_acquire)) {
    blocks_.push_back(std::make_unique<Block>());
    Block* inserted = blocks_.back().get();
    inserted->next.store(next, std::memory_order_relaxed);
    write_block_->next.store(inserted, std::memory_order_release);
    next = inserted;
  }
  next->start = written_;
  return next;
}

void MyLinkedBlockQue::Write(int bytes, const void* data) {
  const auto* from = static_cast<const std::uint8_t*>(data);
  while (bytes > 0) {
    if (write_offset_ == kBlockBytes) {
      write_block_ = NextWriteBlock();
      write_offset_ = 0;
    }
    const int chunk = std::min(bytes, kBlockBytes - write_offset_);
    std::memcpy(write_block_->bytes + write_offset_, from, static_cast<std::size_t>(chunk));
    write_offset_ += chunk;
    from += chunk;
    bytes -= chunk;
    written_ += chunk;
  }
}

void MyLinkedBlockQue::TruncateTo(const Mark& mark) {
  // Only unpublished bytes are taken back. A block entered after the mark keeps the start it was
  // given: it is reused a little later than it could be, never too early.
  write_block_ = static_cast<Block*>(mark.block);
  write_offset_ = mark.offset;
  written_ = mark.written;
}

void MyLinkedBlockQue::ReadPending(int bytes, void* data) {
  auto* to = static_cast<std::uint8_t*>(data);
  while (bytes > 0) {
    if (read_offset_ == kBlockBytes) {
      read_block_ = read_block_->next.load(std::memory_order_acquire);
      read_offset_ = 0;
    }
    const int chunk = std::min(bytes, kBlockBytes - read_offset_);
    if (to != nullptr) {
      std::memcpy(to, read_block_->bytes + read_offset_, static_cast<std::size_t>(chunk));
      to += chunk;
    }
    read_offset_ += chunk;
    bytes -= chunk;
    read_ += chunk;
  }
}

void MyLinkedBlockQue::Reset() {
  for (const auto& block : blocks_) block->start = -1;
  read_block_ = write_block_ = blocks_[0].get();
  write_block_->start = 0;
  read_offset_ = write_offset_ = 0;
  read_ = written_ = 0;
  published_.store(0, std::memory_order_relaxed);
  consumed_.store(0, std::memory_order_relaxed);
}

// The ring is left unfilled: the reader only takes bytes the writer has put there, and a large
// ring that is never zeroed costs no memory until messages reach it.
lock_free_fifo::lock_free_fifo(int capacity)
    : capacity_(std::max(capacity, 2)),
      data_(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity_))) {}

int lock_free_fifo::GetWritableBytes() {
  cached_read_pos_ = read_pos_.load(std::memory_order_acquire);
  int free = cached_read_pos_ - write_pos_;
  if (free <= 0) free += capacity_;
  return free - 1;
}

bool lock_free_fifo::HasRoomFor(int bytes) {
  int free = cached_read_pos_ - write_pos_;
  if (free <= 0) free += capacity_;
  return free - 1 >= bytes || GetWritableBytes() >= bytes;
}

void lock_free_fifo::Publish() { published_pos_.store(write_pos_, std::memory_order_release); }

int lock_free_fifo::GetReadableBytes() {
  cached_published_pos_ = published_pos_.load(std::memory_order_acquire);
  int readable = cached_published_pos_ - local_read_pos_;
  if (readable < 0) readable += capacity_;
  return readable;
}

bool lock_free_fifo::CanRead(int bytes) {
  int readable = cached_published_pos_ - local_read_pos_;
  if (readable < 0) readable += capacity_;
  return readable >= bytes || GetReadableBytes() >= bytes;
}

void lock_free_fifo::Skip(int bytes) { Read(bytes, nullptr); }

void lock_free_fifo::Reset() {
  read_pos_.store(0);
  local_read_pos_ = 0;
  published_pos_.store(0);
  write_pos_ = 0;
  cached_read_pos_ = 0;
  cached_published_pos_ = 0;
}

interThreadQue::interThreadQue(int capacity, std::int64_t overflow_limit)
    : fifo_(capacity), overflow_limit_(overflow_limit) {}

// Clients that outlive the queue, or its reset, must not point at it.
interThreadQue::~interThreadQue() { ReleaseWaitingClients(); }

void interThreadQue::ReleaseWaitingClients() {
  for (QueClient* c = first_waiting_; c != nullptr;) {
    QueClient* next = c->next_waiting_;
    c->queued_ = false;
    c->next_waiting_ = nullptr;
    c->queue_ = nullptr;
    c = next;
  }
  first_waiting_ = last_waiting_ = nullptr;
}

void interThreadQue::MarkMessageStart() {
  in_message_ = true;
  // A unit starts in the ring again once the reader has read the whole overflow.
  if (!direct_ && overflow_.IsConsumed()) SetDirect(true);
  message_start_.direct = direct_;
  message_start_.overflow = overflow_.GetWriteMark();
  message_start_.ring_write_pos = fifo_.WritePosition();
  message_start_.frame = frame_;
}

void interThreadQue::DropCurrentMessage() {
  // Everything since the last Publish is unpublished: take it back from the ring and the overflow.
  fifo_.RollBackTo(message_start_.ring_write_pos);
  overflow_.TruncateTo(message_start_.overflow);
  SetDirect(message_start_.direct);
  frame_ = message_start_.frame;
  dropping_ = true;
}

bool interThreadQue::TrackFrames(const std::uint8_t* data, int bytes) {
  while (bytes > 0) {
    if (frame_.payload_left > 0) {
      const int skipped = std::min(frame_.payload_left, bytes);
      frame_.payload_left -= skipped;
      data += skipped;
      bytes -= skipped;
      continue;
    }
    std::int32_t length = 0;
    if (frame_.header_bytes == 0 && bytes >= kHeaderBytes) {
      // The usual case: the whole header in one write.
      std::memcpy(&length, data + 8, sizeof length);
      data += kHeaderBytes;
      bytes -= kHeaderBytes;
    } else {
      const int taken = std::min(bytes, kHeaderBytes - frame_.header_bytes);
      std::memcpy(frame_.header + frame_.header_bytes, data, static_cast<std::size_t>(taken));
      frame_.header_bytes += taken;
      data += taken;
      bytes -= taken;
      if (frame_.header_bytes < kHeaderBytes) continue;
      std::memcpy(&length, frame_.header + 8, sizeof length);
      frame_.header_bytes = 0;
    }
    if (length < 0 || length > kMaxPayloadBytes) return false;
    frame_.payload_left = length;
  }
  return true;
}

void interThreadQue::Write(int bytes, const void* data) {
  if (bytes <= 0 || data == nullptr) return;
  if (!in_message_) MarkMessageStart();
  if (dropping_) return;
  const auto* from = static_cast<const std::uint8_t*>(data);
  // The usual write is one whole small message (a gathered header and payload): checked here
  // without a call; anything else goes through TrackFrames.
  std::int32_t length = -1;
  if (frame_.header_bytes == 0 && frame_.payload_left == 0 && bytes >= kHeaderBytes) {
    std::memcpy(&length, from + 8, sizeof length);
  }
  if (length >= 0 && length <= kMaxPayloadBytes && bytes - kHeaderBytes <= length) {
    frame_.payload_left = length - (bytes - kHeaderBytes);
  } else if (!TrackFrames(from, bytes)) {
    DropCurrentMessage();
    refused_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (direct_) {
    if (fifo_.HasRoomFor(bytes)) {
      fifo_.Write(bytes, from);
      return;
    }
    // The reader may have made room since the test above: take the whole write if it fits now.
    const int room = std::min(fifo_.GetWritableBytes(), bytes);
    if (room == bytes) {
      fifo_.Write(bytes, from);
      return;
    }
    if (room > 0) {
      fifo_.Write(room, from);
      from += room;
      bytes -= room;
    }
    SetDirect(false);
  }
  if (overflow_limit_ > 0 &&
      overflow_.UnreadBytes() + static_cast<std::int64_t>(bytes) > overflow_limit_) {
    DropCurrentMessage();
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  overflow_.Write(bytes, from);
}

void interThreadQue::Publish() {
  const bool dropped = dropping_;
  in_message_ = false;
  dropping_ = false;
  if (dropped) return;
  // The ring first: a reader that sees the overflow's bytes then sees every ring byte before them.
  fifo_.Publish();
  if (!direct_) overflow_.Publish();
}

void interThreadQue::Flush() {
  if (in_message_) return;  // between units only
  if (!direct_) {
    if (!overflow_.IsConsumed()) return;
    SetDirect(true);
  }
  if (first_waiting_ == nullptr) return;
  my_msg_que_output_stream stream(*this);
  QueClient* const last = last_waiting_;
  while (first_waiting_ != nullptr && fifo_.GetWritableBytes() >= kClientRoom) {
    QueClient* client = first_waiting_;
    first_waiting_ = client->next_waiting_;
    if (first_waiting_ == nullptr) last_waiting_ = nullptr;
    client->next_waiting_ = nullptr;
    client->queued_ = false;
    client->queue_ = nullptr;
    client->QueWrite(stream);
    stream.Send();
    if (client == last) break;
  }
}

void interThreadQue::AddWaitingClient(QueClient* client) {
  if (client == nullptr || client->queued_) return;
  client->next_waiting_ = nullptr;
  client->queued_ = true;
  client->queue_ = this;
  if (last_waiting_ == nullptr) {
    first_waiting_ = client;
  } else {
    last_waiting_->next_waiting_ = client;
  }
  last_waiting_ = client;
}

void interThreadQue::RemoveWaitingClient(QueClient* client) {
  QueClient* previous = nullptr;
  for (QueClient* c = first_waiting_; c != nullptr; previous = c, c = c->next_waiting_) {
    if (c != client) continue;
    (previous == nullptr ? first_waiting_ : previous->next_waiting_) = c->next_waiting_;
    if (last_waiting_ == c) last_waiting_ = previous;
    c->next_waiting_ = nullptr;
    c->queued_ = false;
    c->queue_ = nullptr;
    return;
  }
}

// One message's payload, read in place (the ring's bytes, then the overflow's) and bounded by the
// message's length; the bytes are handed back to the writer when the message is done.
class interThreadQue::Payload final : public my_input_stream {
 public:
  Payload(interThreadQue& queue, int length) : queue_(queue), remaining_(length) {}
  bool Read(void* data, int bytes) override {
    if (bytes <= 0) return bytes == 0;
    if (bytes > remaining_) {
      std::memset(data, 0, static_cast<std::size_t>(bytes));
      Fail();
      return false;
    }
    queue_.ReadStream(bytes, data);
    remaining_ -= bytes;
    return true;
  }
  int Remaining() const override { return remaining_; }

 private:
  interThreadQue& queue_;
  int remaining_;
};

bool interThreadQue::CanReadStream(int bytes) {
  if (fifo_.CanRead(bytes)) return true;
  const int overflow = overflow_.GetReadableBytes();
  if (overflow == 0) return false;
  // Looked at again after the overflow: every ring byte written before the overflow's is seen.
  return static_cast<std::int64_t>(fifo_.GetReadableBytes()) + overflow >= bytes;
}

void interThreadQue::ReadStream(int bytes, void* data) {
  if (bytes <= 0) return;
  const int in_ring = std::min(bytes, fifo_.GetReadableBytes());
  fifo_.ReadPending(in_ring, data);
  if (bytes > in_ring) {
    overflow_.ReadPending(bytes - in_ring,
                          data != nullptr ? static_cast<std::uint8_t*>(data) + in_ring : nullptr);
  }
}

void interThreadQue::DiscardReadable() {
  fifo_.ReadPending(fifo_.GetReadableBytes(), nullptr);
  overflow_.ReadPending(overflow_.GetReadableBytes(), nullptr);
  CommitStream();
  awaiting_payload_ = false;
  corrupt_.fetch_add(1, std::memory_order_relaxed);
}

void interThreadQue::Dispatch(interThreadQueUser& user) {
  DispatchPending(user);
  CommitStream();  // a header taken while its payload is awaited gives its room back too
}

void interThreadQue::DispatchPending(interThreadQueUser& user) {
  for (;;) {
    if (!awaiting_payload_) {
      if (!CanReadStream(kHeaderBytes)) return;
      std::int32_t header[3];
      ReadStream(kHeaderBytes, header);
      pending_handle_ = header[0];
      pending_id_ = header[1];
      pending_length_ = header[2];
      if (pending_length_ < 0 || pending_length_ > kMaxPayloadBytes) {
        // Only a fault on the writing side makes such a frame; resynchronise on what comes next.
        DiscardReadable();
        return;
      }
      awaiting_payload_ = true;
    }
    if (!CanReadStream(pending_length_)) return;
    Payload payload(*this, pending_length_);
    awaiting_payload_ = false;
    user.OnInterThreadMessage(pending_handle_, pending_id_, payload);
    ReadStream(payload.Remaining(), nullptr);
    CommitStream();
  }
}

bool interThreadQue::IsEmpty() { return fifo_.IsEmpty() && overflow_.IsEmpty(); }

int interThreadQue::GetReadableBytes() {
  const int overflow = overflow_.GetReadableBytes();
  return static_cast<int>(std::min<std::int64_t>(
      static_cast<std::int64_t>(fifo_.GetReadableBytes()) + overflow, 1 << 30));
}

void interThreadQue::Reset() {
  fifo_.Reset();
  overflow_.Reset();
  awaiting_payload_ = false;
  SetDirect(true);
  in_message_ = false;
  dropping_ = false;
  frame_ = FramePosition{};
  ReleaseWaitingClients();
}

QueClient::~QueClient() {
  if (queue_ != nullptr) queue_->RemoveWaitingClient(this);
}

my_msg_que_output_stream::my_msg_que_output_stream(InterThreadQueBase& queue, int handle,
                                                   const char* id)
    : queue_(queue) {
  if (id == nullptr) return;
  const std::int32_t header[2] = {handle, MessageId(id)};
  std::memcpy(stage_, header, sizeof header);
  staged_ = static_cast<int>(sizeof header);
}
