// A as B's recent peer, with its thumbnail.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// The value of `key` in a settings file's text, or empty.
std::string setting_in(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return std::string();
}

// B's local roster and A's thumbnail: B's sessions to A left A as the one
// recent entry, first; the picture B drew of A's screen lies under the
// digest of A's address with its icon, and the next session asks for the
// thumbnail with that picture's digest.
TEST_F(two_machines_test, b_keeps_a_as_its_recent_peer_with_its_thumbnail) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::filesystem::path dir = s.b.user_data_dir();
  const std::string entry = s.a_id + "," + s.a_id + ",,";
  std::string items;
  const auto recorded = [&] {
    items = setting_in(read_text(dir / "user.conf"), "tq.roster.items");
    return items.rfind(entry, 0) == 0;
  };
  EXPECT_TRUE(wait_until(recorded, 10000)) << items << session_report(s);
  EXPECT_EQ(items, entry) << "one entry for A, however many sessions went to it";
  const std::string digest = base::sha256(s.a_id.data(), s.a_id.size()).to_hex().c_str();
  const std::filesystem::path png = dir / "thumbnails" / (digest.substr(0, 16) + ".png");
  ASSERT_TRUE(wait_until(
      [&] {
        return std::filesystem::exists(png) && std::filesystem::exists(png.string() + ".ico");
      },
      15000))
      << png << session_report(s);
  const std::string icon = read_text(png.string() + ".ico");
  ASSERT_GT(icon.size(), 22u);
  EXPECT_EQ(icon.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(static_cast<unsigned char>(icon[6]), 64);

  std::string stored;
  std::size_t log_mark = 0;
  ASSERT_TRUE(restart_b_session(s, [&] {
    log_mark = s.b.service_log().size();
    const std::string picture = read_text(png);
    stored =
        base::sha256(picture.data(), static_cast<std::uint32_t>(picture.size())).to_hex().c_str();
  }));
  EXPECT_TRUE(wait_until(
      [&] {
        return s.b.service_log().find("thumbnail asked for with the stored one's digest " + stored,
                                      log_mark) != std::string::npos;
      },
      15000))
      << stored << session_report(s);
  EXPECT_TRUE(recorded()) << items;
  EXPECT_EQ(items, entry);
}

}  // namespace
}  // namespace e2e
