#include "filetransfer/file_manager_link.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/store/config_provider.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

// The records are taken from the start to the stop, once however often it
// starts; a feature its user kept outlives the stop.
TEST(file_manager_link, takes_the_records_from_its_start_to_its_stop) {
  test::fake_packet_link_t channel;
  config::config_provider_t provider;
  const auto record =
      test::packet_bytes(file_transfer_packet_28_t(0, file_request_dispatcher_t::kind_list, 1));
  {
    file_manager_link_t files(&channel);
    EXPECT_EQ(files.feature(), nullptr);
    EXPECT_FALSE(channel.deliver(record));
    files.start(&provider, 0);
    std::shared_ptr<file_manager_feature_t> kept = files.feature();
    ASSERT_NE(kept, nullptr);
    files.start(&provider, 0);
    EXPECT_EQ(files.feature(), kept);
    EXPECT_EQ(channel.set_calls, 2);
    EXPECT_TRUE(channel.deliver(record));
    files.peer_process_replaced();
    files.stop();
    EXPECT_EQ(files.feature(), nullptr);
    EXPECT_EQ(channel.remove_calls, 2);
    EXPECT_FALSE(channel.deliver(record));
    kept->peer_process_replaced();
    // Started again: the handlers come back.
    files.start(&provider, 0);
    EXPECT_EQ(channel.set_calls, 4);
  }
  // Its end gives them back.
  EXPECT_EQ(channel.remove_calls, 4);
  EXPECT_FALSE(channel.deliver(record));
}

}  // namespace
}  // namespace app
