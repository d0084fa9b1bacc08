#include "testing/message_server.h"

#include <gtest/gtest.h>

namespace testing {
namespace {

bytes_t request(std::uint32_t id, const std::string& message_id, std::uint32_t channel) {
  wire_writer_t w;
  w.u8(0x2f).u8(3).u32(id).u64(0).str("en").str(message_id).u32(channel).u16(96);
  return w.take();
}

TEST(message_server, answers_by_channel_and_id) {
  message_server_t server;
  relay_message_spec_t tile;
  tile.channel = 10;
  tile.id = "m";
  tile.refresh_seconds = 5;
  server.set_message(tile);
  struct case_t {
    const char* id;
    std::uint32_t channel;
    std::uint8_t code;
  };
  const case_t cases[] = {{"", 10, 1}, {"old", 10, 1}, {"m", 10, 29}, {"", 11, 23}};
  std::uint32_t number = 1;
  for (const case_t& c : cases) {
    const bytes_t answer = server.answer(request(number, c.id, c.channel), bytes_t{'t'});
    wire_reader_t r(answer);
    EXPECT_EQ(r.u8(), 0x30u);
    EXPECT_EQ(r.u8(), 3u);
    EXPECT_EQ(r.u32(), number);
    EXPECT_EQ(r.u8(), c.code) << c.id << " " << c.channel;
    if (c.code != 1) {
      EXPECT_EQ(r.u32(), c.channel);
      r.u32();
      EXPECT_EQ(r.left(), 0u);
    }
    ++number;
  }
  const auto asked = server.requests();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[2].id, "m");
  EXPECT_EQ(asked[0].dpi, 96u);
  EXPECT_EQ(asked[0].attachment, bytes_t{'t'});
  // A short request is a protocol error.
  EXPECT_EQ(server.answer(bytes_t{0x2f, 3, 0, 0, 0, 9}, bytes_t())[6], 9u);

  std::uint32_t kind = 0;
  std::string text;
  wire_writer_t event;
  event.u8(0x31).u8(0).u32(2).u32(0).str("{}");
  EXPECT_TRUE(read_client_event(event.take(), kind, text));
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(text, "{}");
}

}  // namespace
}  // namespace testing
