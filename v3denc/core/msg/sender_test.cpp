/*
 * Checks what senders deliver and when they stay silent. An Inbox makes the connection and stores
 * a copy of each message under its lock, while the test holds the only strong reference, so
 * dropping that reference plays the part of the encoder going away. The later tests send from
 * other threads, both with the connection alive and while it is being released.
 */
#include "v3denc/core/msg/sender.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vimo::v3denc::v1::msg {
namespace v3denc_core_msg_sender_test {

// An owned copy of a message, as the text pointer it arrives with is valid only during the
// callback.
struct Received {
  MessageType type;
  bool has_code;
  uint32_t code;
  bool has_id;
  uint32_t id;
  // Kept apart from the text, because an absent text is stored as "" and would look like an empty
  // one.
  bool has_text;
  std::string text;
};

// Receivers may be called from several threads at once, so they lock.
struct Inbox {
  std::mutex lock;
  std::vector<Received> messages;

  std::shared_ptr<Receiver::Connection> connect() {
    return make_connection([this](vimo_v3denc_v1_parameter_Message_t m) {
      Received r{
          m.type,         m.return_code.has_value(), static_cast<uint32_t>(m.return_code.value),  m.uint32.has_value(),
          m.uint32.value, m.cstring.has_value(),     m.cstring.has_value() ? m.cstring.value : ""};
      // The copy is made before locking, so threads wait for each other only while the list grows.
      std::lock_guard<std::mutex> guard(lock);
      messages.push_back(r);
    });
  }
};

// A piece that counts how often it is appended.
struct Counting {
  int* count;
};
// Found by argument-dependent lookup from inside Sender::send(), because Counting is declared in
// the same namespace as this overload.
void append(std::string& text, const Counting& piece) {
  ++*piece.count;
  text += "counted";
}

TEST(Sender, UnconnectedOrExpiredSendsNothingAndComposesNothing) {
  int composed = 0;
  Sender never;
  never.send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_RC_ERROR, Counting{&composed});

  Inbox inbox;
  Sender sender;
  {
    // The only strong reference ends with this block; the sender's weak one does not keep the
    // connection alive.
    auto connection = inbox.connect();
    sender.connect(connection);
    sender.send(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "alive");
  }
  sender.send(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "gone", Counting{&composed});
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].text, "alive");

  // The connection is alive here, but its callback is empty, which must silence the sender just as
  // well.
  auto empty = make_connection(nullptr);
  Sender to_empty(empty);
  to_empty.send(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, Counting{&composed});
  EXPECT_EQ(composed, 0);
  // The temporary is the only owner, so the connection is gone at the end of this statement.
  sender.connect(inbox.connect());
  sender.send(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, Counting{&composed});
  EXPECT_EQ(composed, 0);  // the connection made above is already gone again
}

TEST(Sender, FieldsAndPieces) {
  Inbox inbox;
  auto connection = inbox.connect();
  Sender sender(connection);
  const char* pointed = "pointed";
  sender.send_without_text(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_V3DENC_V1_RC_JOB_FAILURE);
  sender.send_string(vimo_v3denc_v1_parameter_MessageType_DotEncode, 7u, std::nullopt, "digraph");
  sender.send_with_value(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, VIMO_V3DENC_V1_RC_LATENCY_TOO_SMALL,
                         "Latency should be increased with '", 1, "' samples");
  // The address of the pointer selects the overload for a reference to a text. The two numbers are
  // the largest of their types, to show that they are printed as unsigned.
  sender.send(vimo_v3denc_v1_parameter_MessageType_Warning, std::nullopt, VIMO_RC_ERROR, &pointed, " ",
              uint32_t{4294967295u}, " ", uint64_t{18446744073709551615ull}, " ", std::string("s"));
  sender.send(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "");

  ASSERT_EQ(inbox.messages.size(), 5u);
  const auto& none = inbox.messages[0];
  EXPECT_EQ(none.type, vimo_v3denc_v1_parameter_MessageType_Error);
  EXPECT_TRUE(none.has_code);
  EXPECT_EQ(none.code, 152u);
  EXPECT_FALSE(none.has_id);
  EXPECT_FALSE(none.has_text);

  const auto& dot = inbox.messages[1];
  EXPECT_TRUE(dot.has_id);
  EXPECT_EQ(dot.id, 7u);
  EXPECT_FALSE(dot.has_code);
  EXPECT_EQ(dot.text, "digraph");

  EXPECT_EQ(inbox.messages[2].text, "Latency should be increased with '1' samples");
  EXPECT_EQ(inbox.messages[2].code, 154u);
  // Pieces are joined without separators; the spaces are pieces of their own.
  EXPECT_EQ(inbox.messages[3].text, "pointed 4294967295 18446744073709551615 s");
  // An empty composed text arrives as an absent text, not as "".
  EXPECT_FALSE(inbox.messages[4].has_text);
}

TEST(Sender, RangePiecesAreTheirNaftNode) {
  Inbox inbox;
  auto connection = inbox.connect();
  Sender sender(connection);
  const time::Range source{5, 20, 48000};
  const time::Range requested{0, 10, 48000};
  sender.send_unexpected_range(VIMO_V3DENC_V1_RC_UNEXPECTED_TIME_RANGE, source, requested);
  ASSERT_EQ(inbox.messages.size(), 1u);
  const std::string& text = inbox.messages[0].text;
  EXPECT_EQ(inbox.messages[0].type, vimo_v3denc_v1_parameter_MessageType_Error);
  EXPECT_EQ(inbox.messages[0].code, 149u);
  // A match at position 0, searched from position 0, means that the text starts with this piece.
  EXPECT_EQ(text.rfind("(tr_:[time.Range]", 0), 0u) << text;
  EXPECT_NE(text.find("(start:5)(stop:20)(sample_rate:48000)"), std::string::npos) << text;
  EXPECT_NE(text.find(") should contain (tr:[time.Range]"), std::string::npos) << text;
  // The range's node ends its line, as the NAFT writer closes a line-oriented node.
  EXPECT_NE(text.find("(start:0)(stop:10)(sample_rate:48000)\n)"), std::string::npos) << text;
}

TEST(Sender, ConcurrentSendsReachALockingReceiver) {
  Inbox inbox;
  auto connection = inbox.connect();
  std::vector<std::thread> threads;
  constexpr int kThreads = 8, kEach = 200;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&connection, t] {
      Sender sender(connection);  // each thread its own sender on the shared connection
      for (int i = 0; i < kEach; ++i)
        sender.send(vimo_v3denc_v1_parameter_MessageType_Info, static_cast<uint32_t>(t), std::nullopt, "m",
                    static_cast<uint32_t>(i));
    });
  }
  for (auto& thread : threads) thread.join();
  // All 8 * 200 = 1600 messages arrive; without the inbox's lock the concurrent push_back calls
  // would be a data race.
  ASSERT_EQ(inbox.messages.size(), static_cast<std::size_t>(kThreads * kEach));
  // The next number expected from each thread, indexed by the thread number sent as the message's
  // id.
  std::vector<int> next(kThreads, 0);
  for (const auto& m : inbox.messages) {
    // Each thread's own messages keep their order.
    std::string expected = "m";
    // Messages of different threads may interleave, but each thread must count m0, m1, m2 and so
    // on without a gap.
    expected += std::to_string(next[m.id]++);
    EXPECT_EQ(m.text, expected);
  }
}

TEST(Sender, ConnectionReleasedWhileAnotherThreadSends) {
  Inbox inbox;
  auto connection = inbox.connect();
  Sender sender(connection);
  std::thread sending([&sender] {
    for (int i = 0; i < 500; ++i)
      sender.send(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "x");
  });
  // A send that has already locked the connection finishes its delivery, since it owns a reference
  // for that long; later ones find it expired and do nothing.
  connection.reset();  // the encoder goes away while a worker still sends
  // Joined before the inbox is read without its lock, and before the sender and inbox that the
  // thread uses are destroyed.
  sending.join();
  // How many messages got through depends on timing, so anything from 0 to 500 is right.
  EXPECT_LE(inbox.messages.size(), 500u);
}

TEST(MessageType, Names) {
  const char* names[] = {"Warning", "Error", "Info", "VimoProductionMetadata", "DotCommon", "DotEncode"};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_STREQ(message_type_name(static_cast<MessageType>(i)), names[i]);
  // 6 is the first value past the named ones.
  EXPECT_STREQ(message_type_name(static_cast<MessageType>(6)), "");
}

}  // namespace v3denc_core_msg_sender_test
}  // namespace vimo::v3denc::v1::msg
