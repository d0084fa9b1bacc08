#include "app/frontend/address_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace app {
namespace {

address_entry_t full_entry() {
  address_entry_t entry;
  entry.item.client_id = 9;
  entry.item.name = "Ann";
  entry.item.tags = {"work", "home"};
  entry.discovered_host.picture = base::auto_blob_t("png", 3);
  entry.discovered_host.comp_name = "desk";
  entry.invitation.bytes = base::auto_blob_t("inv", 3);
  entry.invitation.invitation = invitation_t(9, base::auto_blob_t("0123456789abcdef", 16), 5);
  entry.invitation.word = 4;
  entry.online_state = 2;
  entry.text = "note";
  entry.recordings_folder = "/rec";
  return entry;
}

TEST(address_entry, copies_share_buffers_and_a_self_copy_keeps_everything) {
  address_entry_t entry = full_entry();
  const address_entry_t copy = entry;
  EXPECT_EQ(copy.discovered_host.picture.data(), entry.discovered_host.picture.data());
  EXPECT_EQ(copy.invitation.bytes.data(), entry.invitation.bytes.data());
  EXPECT_EQ(copy.item.tags, entry.item.tags);
  const address_entry_t& same = entry;
  entry = same;
  EXPECT_EQ(entry.item.tags.size(), 2u);
  EXPECT_EQ(std::string(entry.text.c_str()), "note");
  EXPECT_EQ(entry.invitation.word, 4u);
}

TEST(address_entry, a_move_takes_texts_and_tags_and_leaves_the_buffers_shared) {
  for (const bool assign : {false, true}) {
    address_entry_t source = full_entry();
    const std::uint8_t* picture = source.discovered_host.picture.data();
    const std::uint8_t* bytes = source.invitation.bytes.data();
    address_entry_t target = assign ? address_entry_t() : std::move(source);
    if (assign) target = std::move(source);
    EXPECT_EQ(target.item.tags.size(), 2u);
    EXPECT_EQ(std::string(target.text.c_str()), "note");
    EXPECT_EQ(std::string(target.recordings_folder.c_str()), "/rec");
    EXPECT_EQ(target.online_state, 2u);
    EXPECT_EQ(target.invitation.invitation.client_id, 9u);
    // NOLINTBEGIN(bugprone-use-after-move): what a move leaves is the point.
    EXPECT_TRUE(source.item.tags.empty());
    EXPECT_TRUE(source.text.empty());
    EXPECT_TRUE(source.item.name.empty());
    EXPECT_EQ(source.discovered_host.picture.data(), picture);
    EXPECT_EQ(source.invitation.bytes.data(), bytes);
    EXPECT_TRUE(source.invitation.invitation.has_token(target.invitation.invitation.token));
    // NOLINTEND(bugprone-use-after-move)
    EXPECT_EQ(target.discovered_host.picture.data(), picture);
  }
}

}  // namespace
}  // namespace app
