#include "channels/recording/sequence_window.h"

#include <gtest/gtest.h>

#include "channels/recording/recording_test_util.h"

namespace app {
namespace {

std::uint8_t admitted_as(sequence_window_t& window, std::uint8_t number, std::uint8_t parts = 1) {
  std::uint8_t slot = 0;
  EXPECT_EQ(window.admit(number, parts, slot), sequence_window_t::admitted) << int(number);
  return slot;
}

TEST(sequence_window, a_number_closes_after_its_last_part_and_low_moves_past_complete_ones) {
  sequence_window_t window(image_stream_kind);
  admitted_as(window, 0, 3);
  admitted_as(window, 1);
  EXPECT_EQ(window.low(), 0);
  EXPECT_EQ(window.high(), 1);
  EXPECT_TRUE(window.is_present(1)) << "complete but behind an open number";
  admitted_as(window, 0);
  EXPECT_TRUE(window.is_present(0));
  admitted_as(window, 0);
  EXPECT_FALSE(window.is_present(0));
  EXPECT_FALSE(window.is_present(1));
  EXPECT_TRUE(window.is_empty());
  EXPECT_EQ(window.low(), 2);
}

TEST(sequence_window, an_inserted_number_shifts_the_later_incoming_ones) {
  sequence_window_t window(image_stream_kind);
  for (std::uint8_t n = 0; n < 7; ++n) EXPECT_EQ(admitted_as(window, n), n);
  std::uint8_t slot = 0;
  ASSERT_EQ(window.next_insert_slot(slot), sequence_window_t::admitted);
  EXPECT_EQ(slot, 7);
  EXPECT_EQ(admitted_as(window, 7), 8);
  EXPECT_EQ(admitted_as(window, 8), 9);

  // Inserted behind an open number: the shift holds until low passes it.
  sequence_window_t open(image_stream_kind);
  admitted_as(open, 0, 2);
  ASSERT_EQ(open.next_insert_slot(slot), sequence_window_t::admitted);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(admitted_as(open, 1), 2);
  admitted_as(open, 0);
  EXPECT_TRUE(open.is_empty());
  EXPECT_EQ(admitted_as(open, 2), 3);
}

TEST(sequence_window, draining_waits_for_the_missing_part_then_refuses_everything) {
  sequence_window_t window(image_stream_kind);
  admitted_as(window, 0);
  admitted_as(window, 1, 2);
  window.begin_drain();
  EXPECT_EQ(window.state(), sequence_window_t::state_draining);
  std::uint8_t slot = 0;
  EXPECT_EQ(window.admit(2, 1, slot), sequence_window_t::refused) << "beyond high";
  admitted_as(window, 1);
  EXPECT_TRUE(window.is_drained());
  EXPECT_EQ(window.base(), window.low());
  EXPECT_EQ(window.admit(2, 1, slot), sequence_window_t::refused);
  window.reset_state();
  // The stream now continues after the last number the viewer saw.
  EXPECT_EQ(admitted_as(window, 0), 2);

  sequence_window_t empty(audio_stream_kind);
  empty.begin_drain();
  EXPECT_TRUE(empty.is_drained());
}

TEST(sequence_window, a_full_window_takes_no_insert) {
  sequence_window_t window(image_stream_kind);
  admitted_as(window, 0, 2);
  for (int n = 1; n < 255; ++n) admitted_as(window, static_cast<std::uint8_t>(n));
  std::uint8_t slot = 0;
  ASSERT_EQ(window.next_insert_slot(slot), sequence_window_t::admitted);
  EXPECT_EQ(slot, 255);
  EXPECT_EQ(window.next_insert_slot(slot), sequence_window_t::out_of_window);
}

TEST(sequence_window, admit_packet_renumbers_its_own_stream_only) {
  sequence_window_t window(image_stream_kind);
  register_image_stream(window.registry(), false);
  std::uint8_t slot = 0;
  ASSERT_EQ(window.next_insert_slot(slot), sequence_window_t::admitted);
  base::auto_blob_t frame = test::blob_of(test::frame_bytes(0));
  EXPECT_EQ(window.admit_packet(frame), sequence_window_t::admitted);
  EXPECT_EQ(test::bytes_of(frame), test::frame_bytes(1));
  base::auto_blob_t reset = test::blob_of(test::control_bytes(image_stream_kind, 1, 1));
  EXPECT_EQ(window.admit_packet(reset), sequence_window_t::admitted);
  EXPECT_EQ(test::sequence_in(test::bytes_of(reset)), 2);

  base::auto_blob_t audio_control = test::blob_of(test::control_bytes(audio_stream_kind, 1, 1));
  base::auto_blob_t audio = test::blob_of(test::audio_bytes(1));
  base::auto_blob_t chat = test::blob_of(test::chat_bytes("x"));
  base::auto_blob_t broken = test::blob_of({0x0b, 0});
  EXPECT_EQ(window.admit_packet(audio_control), sequence_window_t::refused);
  EXPECT_EQ(window.admit_packet(audio), sequence_window_t::refused);
  EXPECT_EQ(window.admit_packet(chat), sequence_window_t::refused) << "not registered";
  EXPECT_EQ(window.admit_packet(broken), sequence_window_t::refused);
}

TEST(sequence_window, a_shift_past_the_window_end) {
  sequence_window_t window(image_stream_kind);
  admitted_as(window, 0, 2);
  std::uint8_t slot = 0;
  ASSERT_EQ(window.next_insert_slot(slot), sequence_window_t::admitted);
  EXPECT_EQ(window.admit(255, 1, slot), sequence_window_t::out_of_window);
  window.begin_drain();
  EXPECT_EQ(window.admit(255, 1, slot), sequence_window_t::refused);
}

}  // namespace
}  // namespace app
