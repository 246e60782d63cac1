#include "engine/inter_thread_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/shared_values.h"
#include "tests/support/message_recorder.h"

namespace inter_thread_queue_test {
namespace {

using Recorder = wvtest::MessageRecorder;

void Send(interThreadQue& queue, int handle, const char* id, const std::string& payload) {
  my_msg_que_output_stream out(queue, handle, id);
  out << static_cast<std::int32_t>(payload.size());
  out.Write(payload.data(), static_cast<int>(payload.size()));
  out.Send();
}

TEST(LockFreeFifo, HoldsCapacityMinusOne) {
  lock_free_fifo ring(16);
  EXPECT_EQ(ring.GetWritableBytes(), 15);
  const char bytes[15] = {};
  ring.Write(15, bytes);
  EXPECT_EQ(ring.GetWritableBytes(), 0);
  EXPECT_EQ(ring.GetReadableBytes(), 0) << "nothing is visible before Publish";
  ring.Publish();
  EXPECT_EQ(ring.GetReadableBytes(), 15);
}

TEST(MyLinkedBlockQue, GrowsAndKeepsOrder) {
  MyLinkedBlockQue q;
  std::string in(5000, '\0');
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<char>(i * 7);
  q.Write(3000, in.data());
  EXPECT_EQ(q.GetReadableBytes(), 0) << "nothing is visible before Publish";
  q.Publish();
  std::string out(5000, '\0');
  q.Read(1000, out.data());
  q.Write(2000, in.data() + 3000);
  q.Publish();
  EXPECT_EQ(q.GetReadableBytes(), 4000);
  q.Read(4000, out.data() + 1000);
  EXPECT_EQ(out, in);
  EXPECT_TRUE(q.IsEmpty());
  EXPECT_TRUE(q.IsConsumed());
}

// A reader that has read a block to its last byte stands at its end until it needs the next
// byte, and then follows the block's link. A writer that laps it (a reader asleep while the
// writer goes round every block) must not reuse that block: its link would change under the
// reader, which would then skip everything written between. Three blocks' worth, read once.
TEST(MyLinkedBlockQue, AReaderAtABlocksEndKeepsItsPlaceWhileTheWriterLapsIt) {
  constexpr int kBlock = MyLinkedBlockQue::kBlockBytes;
  MyLinkedBlockQue q;
  std::string in(4 * kBlock, '\0');
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<char>(i / kBlock + 1);
  q.Write(kBlock, in.data());
  q.Publish();
  std::string out(4 * kBlock, '\0');
  q.Read(kBlock, out.data());  // the first block read to its end, handed back
  q.Write(3 * kBlock, in.data() + kBlock);
  q.Publish();
  ASSERT_EQ(q.GetReadableBytes(), 3 * kBlock);
  q.Read(3 * kBlock, out.data() + kBlock);
  std::vector<int> blocks_read;
  for (std::size_t i = 0; i < out.size(); i += kBlock) blocks_read.push_back(out[i]);
  EXPECT_EQ(blocks_read, (std::vector<int>{1, 2, 3, 4})) << "every block in the order written";
  EXPECT_TRUE(out == in);
  EXPECT_TRUE(q.IsConsumed());
}

TEST(InterThreadQue, FramesIdsAndTypedPayloads) {
  interThreadQue queue(256);
  {
    my_msg_que_output_stream out(queue, 42, "prnt");
    out << static_cast<std::int32_t>(my_output_stream::StringBytes(u"abc"));
    out.WriteString(u"abc");
    out.Send();
  }
  {
    my_msg_que_output_stream out(queue, -4, "ppc");
    out << static_cast<std::int32_t>(8) << 1.5f << static_cast<std::int32_t>(-7);
    out.Send();
  }
  struct User final : interThreadQueUser {
    void OnInterThreadMessage(int handle, int id, my_input_stream& in) override {
      if (id == MessageId("prnt")) {
        EXPECT_EQ(handle, 42);
        EXPECT_EQ(in.Remaining(), 10) << "count 3 and six bytes";
        EXPECT_TRUE(in.ReadString(text));
      } else {
        EXPECT_EQ(id, 0x70706300);
        in >> f >> i;
      }
      ++count;
    }
    std::u16string text;
    float f = 0;
    std::int32_t i = 0;
    int count = 0;
  } user;
  queue.Dispatch(user);  // two messages in one pass
  EXPECT_EQ(user.count, 2);
  EXPECT_EQ(user.text, u"abc");
  EXPECT_EQ(user.f, 1.5f);
  EXPECT_EQ(user.i, -7);
  static_assert(MessageId("noti") == 0x6E6F7469);
}

// What does not fit the ring goes to the overflow, which the reader reads itself: one Dispatch
// delivers every message published, whole and in order, without the writer's help. Once the
// reader has read the overflow, writes go straight into the ring again.
TEST(InterThreadQue, OverflowIsReadByTheReaderWholeAndInOrder) {
  interThreadQue queue(64);
  Recorder recorder;
  Send(queue, 1, "aaaa", std::string(30, 'a'));  // 42 bytes into the ring, 21 left
  Send(queue, 2, "bbbb", std::string(40, 'b'));  // needs 52: spills into the overflow
  Send(queue, 3, "cccc", "c");
  EXPECT_TRUE(queue.IsOverflowing());
  queue.Dispatch(recorder);
  ASSERT_EQ(recorder.received.size(), 3u);
  EXPECT_EQ(recorder.received[0].payload, std::string(30, 'a'));
  EXPECT_EQ(recorder.received[1].payload, std::string(40, 'b'));
  EXPECT_EQ(recorder.received[2].payload, "c");
  Send(queue, 4, "dddd", "d");
  EXPECT_FALSE(queue.IsOverflowing());
  queue.Dispatch(recorder);
  EXPECT_EQ(recorder.received.size(), 4u);
  // Many rings' worth with no dispatch between: the overflow grows by blocks and reuses those the
  // reader has read.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i) Send(queue, i, "many", std::string(i % 50, 'm'));
    recorder.received.clear();
    queue.Dispatch(recorder);
    ASSERT_EQ(recorder.received.size(), 200u);
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(recorder.received[i].handle, i);
      EXPECT_EQ(recorder.received[i].payload, std::string(i % 50, 'm'));
    }
    EXPECT_TRUE(queue.IsEmpty());
  }
}

TEST(InterThreadQue, PayloadLongerThanTheRingArrivesWhole) {
  interThreadQue queue(10000);
  Recorder recorder;
  std::string big(20000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  Send(queue, 7, "sdk", big);
  Send(queue, 8, "next", "after");
  queue.Dispatch(recorder);
  ASSERT_EQ(recorder.received.size(), 2u);
  EXPECT_EQ(recorder.received[0].payload, big);
  EXPECT_EQ(recorder.received[1].payload, "after");
}

TEST(InterThreadQue, HeaderWithoutPayloadWaits) {
  interThreadQue queue(256);
  Recorder recorder;
  my_msg_que_output_stream out(queue, 5, "refr");
  out << static_cast<std::int32_t>(4);
  queue.Publish();
  queue.Dispatch(recorder);
  EXPECT_TRUE(recorder.received.empty());
  out << static_cast<std::int32_t>(0);
  out.Send();
  queue.Dispatch(recorder);
  ASSERT_EQ(recorder.received.size(), 1u);
  EXPECT_EQ(recorder.received[0].payload, std::string(4, '\0'));
}

TEST(InterThreadQue, MisreadingReceiverDoesNotDisturbTheNextMessage) {
  interThreadQue queue(256);
  Recorder recorder;
  recorder.misread_handle = 1;
  Send(queue, 1, "aaaa", "12");  // the receiver tries to read 32 bytes
  Send(queue, 2, "bbbb", "whole");
  Send(queue, 3, "cccc", "unread tail");
  queue.Dispatch(recorder);
  ASSERT_EQ(recorder.received.size(), 3u);
  EXPECT_EQ(recorder.received[1].payload, "whole");
  EXPECT_EQ(recorder.received[2].payload, "unread tail");

  struct Skipper final : interThreadQueUser {
    void OnInterThreadMessage(int, int, my_input_stream&) override { ++count; }
    int count = 0;
  } skipper;  // reads nothing at all: unread payloads are skipped
  Send(queue, 4, "xxxx", "abc");
  Send(queue, 5, "yyyy", "def");
  queue.Dispatch(skipper);
  EXPECT_EQ(skipper.count, 2);
  EXPECT_EQ(queue.GetReadableBytes(), 0);
}

TEST(InterThreadQue, StringsAndBlobsAreBoundedByTheMessage) {
  interThreadQue queue(256);
  {
    my_msg_que_output_stream out(queue, 1, "prnt");
    out << static_cast<std::int32_t>(8) << static_cast<std::int32_t>(1'000'000)
        << static_cast<std::int32_t>(0);
    out.Send();
    my_msg_que_output_stream blob(queue, 2, "sdk");
    blob << static_cast<std::int32_t>(4) << static_cast<std::int32_t>(-5);
    blob.Send();
  }
  struct User final : interThreadQueUser {
    void OnInterThreadMessage(int handle, int, my_input_stream& in) override {
      if (handle == 1) {
        std::u16string text = u"x";
        EXPECT_FALSE(in.ReadString(text));
        EXPECT_TRUE(text.empty());
      } else {
        MpBlob blob;
        EXPECT_FALSE(in.ReadBlob(blob));
        EXPECT_EQ(blob.GetSize(), 0);
      }
      EXPECT_TRUE(in.Failed());
      ++count;
    }
    int count = 0;
  } user;
  queue.Dispatch(user);
  EXPECT_EQ(user.count, 2);
}

// A sender announcing a payload the reader would refuse: the writer refuses the message whole and
// counts it; the good messages around it arrive, and the refused payload never reaches the reader
// (read as frames, 64 MiB of zeros would be millions of empty messages).
TEST(InterThreadQue, TheWriterRefusesAPayloadTheReaderWouldNotTake) {
  interThreadQue queue(4096);
  struct User final : interThreadQueUser {
    void OnInterThreadMessage(int handle, int id, my_input_stream& in) override {
      ++count;
      if (id != MessageId("good")) return;
      std::string bytes(static_cast<std::size_t>(in.Remaining()), '\0');
      in.Read(bytes.data(), static_cast<int>(bytes.size()));
      good.push_back(std::to_string(handle) + ":" + bytes);
    }
    std::int64_t count = 0;
    std::vector<std::string> good;
  } user;
  auto drain = [&] {
    for (int i = 0; i < 100000 && !queue.IsEmpty(); ++i) {
      queue.Flush();
      queue.Dispatch(user);
    }
  };
  Send(queue, 1, "good", "before");
  const std::string piece(1 << 16, '\0');
  for (const std::int32_t length : {-1, interThreadQue::kMaxPayloadBytes + 1}) {
    my_msg_que_output_stream out(queue, 2, "big!");
    out << length;
    // The payload follows in pieces, as a real sender's would; all of it for the long one.
    for (std::int64_t left = length; left > 0; left -= static_cast<std::int64_t>(piece.size())) {
      out.Write(piece.data(), static_cast<int>(std::min<std::int64_t>(left, piece.size())));
    }
    out.Send();
  }
  {
    // A header written a byte at a time is followed just the same.
    const std::int32_t header[3] = {2, MessageId("big!"), -7};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
    for (int i = 0; i < 12; ++i) queue.Write(1, bytes + i);
    queue.Publish();
  }
  Send(queue, 3, "good", "after");
  drain();
  EXPECT_EQ(queue.RefusedMessages(), 3);
  EXPECT_EQ(queue.DroppedMessages(), 0);
  EXPECT_EQ(queue.CorruptFrames(), 0);
  EXPECT_EQ(user.count, 2);
  EXPECT_EQ(user.good, (std::vector<std::string>{"1:before", "3:after"}));
  // A payload longer than the ring still goes through.
  Send(queue, 4, "good", std::string(70000, 'x'));
  drain();
  EXPECT_EQ(user.count, 3);
}

TEST(InterThreadQue, BoundedOverflowDropsWholeMessagesAndCounts) {
  interThreadQue queue(64, /*overflow_limit=*/100);
  Recorder recorder;
  for (int i = 0; i < 20; ++i) Send(queue, i, "fill", std::string(20, static_cast<char>('a' + i)));
  EXPECT_GT(queue.DroppedMessages(), 0);
  for (int i = 0; i < 50; ++i) {
    queue.Flush();
    queue.Dispatch(recorder);
  }
  // Whatever arrived is whole and in order.
  ASSERT_FALSE(recorder.received.empty());
  int last = -1;
  for (const auto& r : recorder.received) {
    EXPECT_GT(r.handle, last);
    last = r.handle;
    EXPECT_EQ(r.payload, std::string(20, static_cast<char>('a' + r.handle)));
  }
  EXPECT_EQ(recorder.received.size() + queue.DroppedMessages(), 20u);
}

class Client final : public QueClient {
 public:
  explicit Client(int handle) : handle_(handle) {}
  void QueWrite(my_output_stream& out) override {
    out << static_cast<std::int32_t>(handle_) << MessageId("ppc") << static_cast<std::int32_t>(0);
    ++writes;
  }
  int writes = 0;

 private:
  int handle_;
};

TEST(InterThreadQue, WaitingClientsWriteOnceWhenServed) {
  interThreadQue queue(4096);
  Recorder recorder;
  Client a(1), b(2);
  queue.AddWaitingClient(&a);
  queue.AddWaitingClient(&b);
  queue.AddWaitingClient(&a);  // already waiting: not added twice
  EXPECT_TRUE(a.IsQueued());
  {
    Client dying(3);
    queue.AddWaitingClient(&dying);
  }  // unlinks itself
  queue.Flush();
  queue.Dispatch(recorder);
  EXPECT_EQ(a.writes, 1);
  EXPECT_EQ(b.writes, 1);
  EXPECT_FALSE(a.IsQueued());
  ASSERT_EQ(recorder.received.size(), 2u);
  EXPECT_EQ(recorder.received[0].handle, 1);
  EXPECT_EQ(recorder.received[1].handle, 2);

  auto outlived = std::make_unique<interThreadQue>(256);
  Client survivor(9);
  outlived->AddWaitingClient(&survivor);
  outlived.reset();  // the client must not point at the dead queue
  EXPECT_FALSE(survivor.IsQueued());
}

}  // namespace

}  // namespace inter_thread_queue_test
