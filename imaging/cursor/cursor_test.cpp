#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/error/exception.h"
#include "imaging/cursor/cursor_cache.h"
#include "imaging/cursor/cursor_image.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace imaging {
namespace {

// A w x h arrow-like picture whose colours depend on `seed`.
platform::cursor_image_t system_cursor(std::uint32_t seed, std::int32_t w = 20,
                                       std::int32_t h = 12) {
  platform::cursor_image_t cursor;
  cursor.width = w;
  cursor.height = h;
  cursor.hot_x = 3;
  cursor.hot_y = -2;
  cursor.pixels.resize(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < cursor.pixels.size(); ++i) {
    cursor.pixels[i] = static_cast<std::uint8_t>(i * 7 + seed * 13 + (i >> 5));
  }
  return cursor;
}

// The record as the cursor packet's bytes carry it, read back.
cursor_ref_t through_packet(const cursor_ref_t& cursor) {
  const app::cursor_packet_t packet(5, cursor->to_record());
  auto back = app::test::read_packet_as<app::cursor_packet_t>(app::test::packet_bytes(packet));
  if (!back) return {};
  return cursor_image_t::from_record(*back->cursor);
}

TEST(CursorImage, WireFormRoundTripsPictureMaskAndHotSpot) {
  const platform::cursor_image_t system = system_cursor(1);
  cursor_ref_t cursor = cursor_image_t::from_platform(system);
  ASSERT_TRUE(cursor);
  std::vector<std::uint8_t> mask_bytes(9 * 4);
  for (std::size_t i = 0; i < mask_bytes.size(); ++i) mask_bytes[i] = i % 3 ? 0xFF : 0;
  cursor->set_mask(9, 4, base::auto_blob_t(mask_bytes.data(), 36));
  cursor->compress_picture();
  cursor->compress_mask();

  cursor_ref_t back = through_packet(cursor);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->flags(), cursor_has_picture | cursor_has_mask);
  EXPECT_EQ(back->id(), cursor->id());
  EXPECT_EQ(back->hot_x(), 3);
  EXPECT_EQ(back->hot_y(), -2);
  ASSERT_TRUE(back->decompress_picture());
  ASSERT_TRUE(back->decompress_mask());
  const image_t picture = *back->picture();
  ASSERT_EQ(picture.width(), 20);
  for (std::int32_t y = 0; y < 12; ++y) {
    EXPECT_EQ(std::memcmp(picture.pixel(0, y), system.pixels.data() + y * 80, 80), 0) << y;
  }
  EXPECT_EQ(cursor_picture_id(picture), cursor->id());
  EXPECT_EQ(back->mask_width(), 9);
  EXPECT_EQ(std::memcmp(back->mask().data(), mask_bytes.data(), 36), 0);
}

TEST(CursorImage, PeerShapesAreCheckedBeforeUse) {
  app::cursor_record_t big;
  big.flags = cursor_has_picture;
  big.width = 257;
  big.height = 10;
  EXPECT_FALSE(cursor_image_t::from_record(big));
  app::cursor_record_t big_mask;
  big_mask.flags = cursor_has_mask;
  big_mask.has_second_image = true;
  big_mask.second_width = 10;
  big_mask.second_height = 300;
  EXPECT_FALSE(cursor_image_t::from_record(big_mask));
  EXPECT_FALSE(cursor_image_t::from_platform(system_cursor(0, 300, 10)));

  // A picture that inflates to fewer bytes than its size, or to nothing.
  cursor_ref_t small = cursor_image_t::from_platform(system_cursor(2, 4, 4));
  small->compress_picture();
  base::auto_acquire_t<app::cursor_record_t> record = small->to_record();
  record->width = 8;
  EXPECT_FALSE(cursor_image_t::from_record(*record)->decompress_picture());
  record->image = base::auto_blob_t("junk", 4);
  EXPECT_FALSE(cursor_image_t::from_record(*record)->decompress_picture());
  int shown = 0;
  cursor_cache_t cache([&](const cursor_ref_t&) { ++shown; });
  EXPECT_FALSE(cache.receive(cursor_image_t::from_record(*record)));
  EXPECT_EQ(shown, 0);
}

TEST(CursorImage, HiddenCursorIsNeitherCompressedNorDecompressed) {
  platform::cursor_image_t system = system_cursor(3);
  system.visible = false;
  cursor_ref_t cursor = cursor_image_t::from_platform(system);
  ASSERT_TRUE(cursor);
  EXPECT_TRUE(cursor->hidden());
  cursor->compress_picture();
  EXPECT_FALSE(cursor->has_deflated_picture());
  cursor_ref_t back = through_packet(cursor);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->hidden());
  EXPECT_FALSE(back->decompress_picture());
  EXPECT_FALSE(back->picture());
}

TEST(CursorImage, TheAttachedDrawerDrawsThePictureAndItsErrorsAreCaught) {
  struct drawer_t : i_cursor_drawer_t {
    explicit drawer_t(int& draws, int& deleted) : draws_(draws), deleted_(deleted) {}
    ~drawer_t() override { ++deleted_; }
    void draw(const image_t& picture, void*, void*, const std::array<std::uint8_t, 16>&) override {
      ++draws_;
      if (picture.width() == 20) throw base::exception_t("no context");
    }
    int& draws_;
    int& deleted_;
  };
  int draws = 0;
  int deleted = 0;
  cursor_ref_t cursor = cursor_image_t::from_platform(system_cursor(5));
  cursor->draw(nullptr, nullptr, {});  // no drawer: nothing
  cursor->attach_drawer(std::make_unique<drawer_t>(draws, deleted));
  cursor->draw(nullptr, nullptr, {});
  EXPECT_EQ(draws, 1);
  cursor->attach_drawer(std::make_unique<drawer_t>(draws, deleted));
  EXPECT_EQ(deleted, 1);
  cursor = cursor_ref_t();
  EXPECT_EQ(deleted, 2);
}

struct cursor_link_t {
  cursor_link_t()
      : sender([this](const cursor_ref_t& cursor) {
          ++sent;
          last_had_picture = cursor->to_record()->image.is_valid();
          return receiver.receive(through_packet(cursor));
        }),
        receiver([this](const cursor_ref_t& cursor) { shown.push_back(cursor); }) {}
  int sent = 0;
  bool last_had_picture = false;
  std::vector<cursor_ref_t> shown;
  cursor_send_cache_t sender;
  cursor_cache_t receiver;
};

TEST(CursorCache, ASecondSendOfAnIdCarriesNoPictureAndIsAnsweredFromTheCache) {
  cursor_link_t link;
  ASSERT_TRUE(link.sender.send(cursor_image_t::from_platform(system_cursor(4))));
  EXPECT_TRUE(link.last_had_picture);
  ASSERT_TRUE(link.sender.send(cursor_image_t::from_platform(system_cursor(4))));
  EXPECT_FALSE(link.last_had_picture);
  ASSERT_EQ(link.shown.size(), 2u);
  // The receiver hands on the record it decoded the first time.
  EXPECT_EQ(link.shown[1].get(), link.shown[0].get());
  EXPECT_TRUE(link.shown[1]->picture());

  link.receiver.clear_cache();
  EXPECT_FALSE(link.sender.send(cursor_image_t::from_platform(system_cursor(4))));
  EXPECT_EQ(link.shown.size(), 2u);
}

TEST(CursorCache, The65thShapeEvictsTheLeastRecentlyUsed) {
  cursor_link_t link;
  for (std::uint32_t i = 0; i < 65; ++i) {
    ASSERT_TRUE(link.sender.send(cursor_image_t::from_platform(system_cursor(100 + i)))) << i;
    EXPECT_TRUE(link.last_had_picture) << i;
  }
  EXPECT_EQ(link.receiver.size(), 64u);
  // Shape 1 is still known on both sides; shape 0 has left both lists.
  ASSERT_TRUE(link.sender.send(cursor_image_t::from_platform(system_cursor(101))));
  EXPECT_FALSE(link.last_had_picture);
  ASSERT_TRUE(link.sender.send(cursor_image_t::from_platform(system_cursor(100))));
  EXPECT_TRUE(link.last_had_picture);

  // A receiver that lost an id the sender still holds shows nothing for it.
  cursor_cache_t receiver([](const cursor_ref_t&) { FAIL(); });
  cursor_ref_t without = cursor_image_t::from_platform(system_cursor(7));
  EXPECT_FALSE(receiver.receive(through_packet(without)));
}

}  // namespace
}  // namespace imaging
