// The news tiles: messages as tiles show them, the tile's click and close,
// and the speed-dial model over a real message system.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <mutex>

#include "app/messages/message_system.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/files/temp_dir_test_util.h"
#include "base/wire/wire_test_util.h"
#include "config/store/config_test_util.h"
#include "protocol/service/message_packets.h"
#include "ui/main/tiles/news_message.h"
#include "ui/main/tiles/news_tile.h"
#include "ui/main/tiles/speed_dial_test_util.h"
#include "ui/main/tiles/tiles_view.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

// Encodes a plain red picture of the given size as PNG in memory, so the tests exercise the real
// decoding path without a file.
base::auto_blob_t png_of(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return base::auto_blob_t(bytes.constData(), static_cast<std::uint32_t>(bytes.size()));
}

// A message with every text and link field set but no picture bytes. A test that finds a field
// empty in the news message therefore knows that the type left it out, not that it was missing
// from the start.
app::app_message_t message(std::uint32_t channel, std::uint32_t type) {
  app::app_message_t m;
  m.channel = channel;
  m.type = type;
  m.title = "Title";
  m.text = "Text";
  m.url = "https://example.org/news";
  m.image_uri = "pic.png";
  return m;
}

// The first table checks channels on both sides of the wide ones, such as 20 and 24. The second
// feeds the same full message through each type, so the differences come from the type alone.
TEST(news_message_test, the_channel_gives_the_width_and_the_type_what_is_shown) {
  const struct {
    std::uint32_t channel;
    bool wide;
  } widths[] = {{0, false}, {1, true},  {5, false}, {12, false},
                {20, true}, {21, true}, {23, true}, {24, false}};
  for (const auto& row : widths)
    EXPECT_EQ(ui::news_message_t::is_wide_channel(row.channel), row.wide) << row.channel;

  const struct {
    // Type 0 shows texts only, 1 picture and link only, 2 both. Type 7 shows neither, yet still
    // gives a news message and not an empty result.
    std::uint32_t type;
    bool texts;
    bool picture_and_link;
  } types[] = {{0, true, false}, {1, false, true}, {2, true, true}, {7, false, false}};
  for (const auto& row : types) {
    app::app_message_t m = message(21, row.type);
    m.image = png_of(QSize(8, 6));
    const auto news = ui::news_message_t::from_message(m);
    ASSERT_TRUE(news.has_value()) << row.type;
    EXPECT_EQ(news->title().isEmpty(), !row.texts) << row.type;
    EXPECT_EQ(news->text().isEmpty(), !row.texts) << row.type;
    EXPECT_EQ(news->image().isNull(), !row.picture_and_link) << row.type;
    EXPECT_EQ(news->url().isValid(), row.picture_and_link) << row.type;
    EXPECT_EQ(news->image_uri().isEmpty(), !row.picture_and_link) << row.type;
    if (row.picture_and_link) {
      // The decoded picture keeps its own 8x6 size; scaling is left to the tile.
      EXPECT_EQ(news->image().size(), QSize(8, 6));
    }
    EXPECT_TRUE(news->is_wide());
  }
}

TEST(news_message_test, colours_flags_and_bad_pictures) {
  // The top byte is alpha, then red, green and blue: 0x80102030 gives alpha 0x80, red 0x10, green
  // 0x20, blue 0x30. The value 0 means no colour was set, not transparent black.
  EXPECT_EQ(ui::news_message_t::colour_of(0xff0000ffu), QColor(0, 0, 255, 255));
  EXPECT_EQ(ui::news_message_t::colour_of(0x80102030u), QColor(0x10, 0x20, 0x30, 0x80));
  EXPECT_FALSE(ui::news_message_t::colour_of(0).has_value());

  app::app_message_t m = message(10, 0);
  m.background_color = 0xff0000ffu;
  // Flag value 2 asks for the close button and does not make a click close the message.
  m.display_flags = 2;
  auto news = ui::news_message_t::from_message(m);
  ASSERT_TRUE(news.has_value());
  EXPECT_EQ(news->background_colour(), QColor(0, 0, 255));
  // The title colour was left unset in the message, so it comes out empty while the background has
  // a value.
  EXPECT_FALSE(news->title_colour().has_value());
  EXPECT_TRUE(news->shows_close_button());
  EXPECT_FALSE(news->close_on_click());

  // Not a picture, and a picture larger than a tile takes: no tile.
  m.type = 1;
  m.image = base::auto_blob_t("not a png", 9);
  EXPECT_FALSE(ui::news_message_t::from_message(m).has_value());
  // One pixel over the limit on one side is enough to refuse the picture, though its height is
  // only 1.
  m.image = png_of(QSize(ui::news_message_t::max_picture_side + 1, 1));
  EXPECT_FALSE(ui::news_message_t::from_message(m).has_value());
  // A GIF whose reader gave a small size and decoded a picture 14963
  // wide: only PNG is read.
  const char gif[] =
      "\x47\x49\x46\x38\x37\x61\x73\x3a\x70\x01\x2c\x61\x01\x2c\x02\x00\x06\x00\x00"
      "\x00\x00\x00\x00\x00\x6d\x65\x00\x78\x75\x75\x01";
  // The length comes from sizeof, less the closing zero, because the data holds zero bytes itself
  // and a string length would stop at the first.
  m.image = base::auto_blob_t(gif, sizeof gif - 1);
  EXPECT_FALSE(ui::news_message_t::from_message(m).has_value());
  // A message without a picture has none to fail.
  m.image = base::auto_blob_t();
  EXPECT_TRUE(ui::news_message_t::from_message(m).has_value());
}

// Runs the same tile with four links. The clicks are reported whatever the link is; only the https
// row may reach open_url.
TEST(news_tile_test, a_click_reports_and_opens_only_https_and_close_reports) {
  const struct {
    const char* url;
    bool opens;
  } rows[] = {{"https://example.org/news", true},
              {"file:///etc/passwd", false},
              {"korvane://123456789", false},
              {"http://example.org/", false}};
  for (const auto& row : rows) {
    app::app_message_t m = message(12, 2);
    m.url = row.url;
    m.display_flags = 2;
    m.background_color = 0xff00ff00u;
    auto news = ui::news_message_t::from_message(m);
    ASSERT_TRUE(news.has_value());
    int clicks = 0;
    int closes = 0;
    // The counters and this list are declared before the tile, so they outlive it and the hooks
    // may capture them by reference.
    std::vector<QUrl> opened;
    ui::news_tile_t::hooks_t hooks;
    hooks.clicked = [&](const ui::news_message_t&) { ++clicks; };
    hooks.closed = [&](const ui::news_message_t&) { ++closes; };
    hooks.open_url = [&](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    ui::news_tile_t tile(*news, hooks);
    tile.show();
    // Channel 12 is not a wide one, so the tile is 220 pixels across.
    EXPECT_EQ(tile.width(), ui::news_tile_t::narrow_width);
    EXPECT_EQ(tile.has_link(), row.opens) << row.url;
    EXPECT_EQ(tile.cursor().shape() == Qt::PointingHandCursor, row.opens) << row.url;
    EXPECT_EQ(tile.palette().color(QPalette::Window), QColor(0, 255, 0));
    // A click on a label is a click on the tile.
    QTest::mouseClick(tile.title_field(), Qt::LeftButton);
    QTest::mouseClick(&tile, Qt::LeftButton);
    EXPECT_EQ(clicks, 2) << row.url;
    // Both clicks open the https link, one call each; for the other schemes the hook stays unused.
    EXPECT_EQ(opened.size(), row.opens ? 2u : 0u) << row.url;
    ASSERT_TRUE(tile.close_button()->isVisible());
    QTest::mouseClick(tile.close_button(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
    // Still 2: pressing the close button must not count as a click on the tile as well.
    EXPECT_EQ(clicks, 2);
  }
}

// The least a message system needs from its host: an empty token, listeners accepted but never
// called, and each resource fetch refused. Pictures in these tests therefore travel inside the
// reply packet.
class quiet_host_t : public app::i_message_host_t {
 public:
  base::auto_blob_t message_account_token() override { return {}; }
  std::uint32_t add_account_listener(app::account_listener_t*) override { return 1; }
  void remove_account_listener(std::uint32_t) override {}
  void add_download_listener(app::download_listener_t*) override {}
  void remove_download_listener(app::download_listener_t*) override {}
  bool fetch_resource(const base::string_t&, const base::string_t&) override { return false; }
};

// A real message system whose requests and events are recorded.
class news_model_test : public ui::testing::speed_dial_fixture_t {
 protected:
  // Builds the chain from the bottom up: settings, then the running dispatcher, then the message
  // system on top of both. The sender is attached before start, so packets sent from the start on
  // are recorded too.
  void SetUp() override {
    speed_dial_fixture_t::SetUp();
    static const char defaults[] =
        "tq.msg.channels_states=\ntq.msg.data=\ntq.ui.lang=\ntq.tqnet.id=0\n";
    provider_.add_layer(1, std::make_unique<config::config_text_layer_t>(
                               defaults, static_cast<std::uint32_t>(sizeof defaults - 1)));
    // The memory layer takes the writes the tests make at the user location, above the text
    // defaults.
    provider_.add_layer(config::config_location_user,
                        std::make_unique<config_test::memory_layer_t>());
    dispatcher_.start();
    app::message_system_options_t options;
    options.image_root = (images_.path() + "/msg_thumbnails").c_str();
    system_ = std::make_unique<app::message_system_t>(&dispatcher_, &provider_, &host_, options);
    system_->attach_sender([this](const tqnet::packet_t& packet) {
      // The sender may run on another thread than the test that reads sent_, hence the lock here
      // and in events().
      std::lock_guard<std::mutex> guard(lock_);
      sent_.push_back(base::test::wire_of(packet));
      return true;
    });
    system_->set_language("en");
    on_control([this] { system_->start(); });
  }
  // Undoes SetUp in reverse. The model drops its listener while the message system still exists,
  // and the system is stopped and destroyed while the dispatcher still runs.
  void TearDown() override {
    if (model_) model_->use_messages(nullptr);
    on_control([this] { system_->stop(); });
    system_.reset();
    dispatcher_.stop();
    speed_dial_fixture_t::TearDown();
  }
  // Runs the work through the dispatcher. It is captured by reference, as are the locals of the
  // callers, so it has to be finished by the time send returns.
  void on_control(const std::function<void()>& work) {
    dispatcher_.poster()->send(base::ret_method_t<void>([&work] { work(); }));
  }
  // Type 2 (text and picture) carries the link.
  void reply(std::uint32_t channel, const char* id, std::uint64_t display_flags,
             std::uint8_t type = 0) {
    // Plays the server's side: a successful answer for one channel, handed straight to the message
    // system. The id doubles as the text, so each message can be told apart.
    base::auto_acquire_t<app::message_packet_t> packet(
        new app::message_packet_t(result_t::from_tqnet_code(tqnet_success)));
    packet->channel = channel;
    packet->message_id = id;
    packet->language = "en";
    packet->type = type;
    // Only type 2 gets picture bytes, as the other type used here shows texts only.
    if (type == 2) packet->image = png_of(QSize(16, 16));
    packet->title = "News";
    packet->text = id;
    packet->title_color = packet->text_color = packet->background_color = 0xff101010u;
    packet->url = "https://example.org/n";
    packet->refresh_seconds = 600;
    packet->display_flags = display_flags;
    packet->report_flags = 7;
    on_control([&] { system_->on_message_reply(packet); });
  }
  // The (event, channel) pairs reported since the last call.
  std::vector<std::pair<int, std::uint32_t>> events() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const auto& bytes : sent_) {
      // Only packets that begin with 0x47 are read as message events; the rest of the recorded
      // traffic is passed over.
      if (bytes.empty() || bytes[0] != 0x47) continue;
      auto read = base::test::read_as<app::message_event_packet_t>(bytes);
      out.emplace_back(read.packet->event, read.packet->channel);
    }
    // Emptied under the same lock, so a packet is either in this answer or in the next one, never
    // in both.
    sent_.clear();
    return out;
  }
  // The channels of the news now in the model, in the order in which its tiles would stand.
  std::vector<std::uint32_t> channels(const ui::speed_dial_model_t& model) {
    std::vector<std::uint32_t> out;
    for (const auto& news : model.groups().news) out.push_back(news->channel());
    return out;
  }

  quiet_host_t host_;
  base::event_dispatcher_t dispatcher_{1};
  base::test::temp_dir_t images_;
  config::config_provider_t provider_;
  std::unique_ptr<app::message_system_t> system_;
  std::mutex lock_;
  std::vector<base::test::bytes_t> sent_;
};

// Follows two messages from reply to removal. Channel 12 has flags 1 and 2, so a click closes it;
// channel 21 has only 2, so it goes by its close button.
TEST_F(news_model_test, messages_become_tiles_live_and_click_and_close_suspend_as_asked) {
  ui::speed_dial_model_t& model = make();
  model.use_messages(system_.get());
  int updates = 0;
  model.add_update_listener([&] { ++updates; });
  model.fetch();
  // Nothing has been received yet, so the fetch finds no message on the tile channels.
  EXPECT_TRUE(model.groups().news.empty());

  // A message that comes is fetched and told at once.
  reply(12, "first", 1 | 2);
  ASSERT_TRUE(pump_until([&] { return channels(model) == std::vector<std::uint32_t>{12}; }));
  EXPECT_GE(updates, 1);
  reply(21, "second", 2);
  ASSERT_TRUE(pump_until([&] { return channels(model).size() == 2; }));
  // In the channels' order.
  EXPECT_EQ(channels(model), (std::vector<std::uint32_t>{12, 21}));
  // Throws away what was recorded so far, so that the check below sees only the clicks and the
  // close.
  events();

  // Channel 12 closes on click; channel 21 only reports its click.
  const auto second = model.groups().news[1];
  model.report_clicked(*second);
  EXPECT_EQ(channels(model), (std::vector<std::uint32_t>{12, 21}));
  // A shared pointer of its own, like `second` above: reporting the click replaces the groups, and
  // the message has to outlive that.
  const auto first = model.groups().news[0];
  model.report_clicked(*first);
  // No pumping is needed: the model fetches before report_clicked returns, and only the listeners
  // are told later.
  EXPECT_EQ(channels(model), (std::vector<std::uint32_t>{21}));
  model.report_closed(*second);
  EXPECT_TRUE(model.groups().news.empty());
  // In order: click on 21, click on 12, close on 21. Channel 12 closed through its click and so
  // reports no close event.
  EXPECT_EQ(events(), (std::vector<std::pair<int, std::uint32_t>>{{1, 21}, {1, 12}, {2, 21}}));
  // The states are the system's: a new model sees the channels suspended.
  model.fetch();
  EXPECT_TRUE(model.groups().news.empty());
}

// Turns the feature off before the messages arrive, then on again. The messages stay in the
// message system meanwhile, so the second fetch finds both without a new reply.
TEST_F(news_model_test, a_build_without_in_app_messages_shows_no_news_tile) {
  ui::speed_dial_model_t& model = make();
  model.use_messages(system_.get());
  model.follow_settings(&provider_);
  provider_.set(config::config_location_user, "tq.features.motd", "false");
  reply(12, "first", 2);
  reply(21, "second", 2);
  model.fetch();
  int turns = 0;
  // An absence cannot be waited for, so the queue gets 41 turns in which the posted notices could
  // have brought up a tile.
  pump_until([&] { return ++turns > 40; });
  EXPECT_TRUE(model.groups().news.empty());
  provider_.set(config::config_location_user, "tq.features.motd", "true");
  // The switch is read during a fetch, so the test calls one after changing it.
  model.fetch();
  EXPECT_EQ(channels(model), (std::vector<std::uint32_t>{12, 21}));
  // TearDown detaches the model from the messages but not from the settings, so that is done here
  // while provider_ is still alive.
  model.follow_settings(nullptr);
}

// Takes a message through the real view: channel 1 gives the wide tile, and type 2 brings the
// title, picture and link that the checks look for.
TEST_F(news_model_test, the_tiles_view_shows_the_news_first_and_a_close_removes_the_tile) {
  ui::speed_dial_model_t& model = make();
  model.use_messages(system_.get());
  reply(1, "wide", 2, 2);
  ui::testing::table_texts_t texts;
  std::vector<QUrl> opened;
  ui::tiles_view_t::hooks_t hooks;
  hooks.open_url = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  ui::tiles_view_t view(texts, frontend_->provider(), model, hooks);
  view.resize(700, 500);
  view.show();
  // The reply reaches the model through posted work, so the tile appears only after the queue has
  // run.
  ASSERT_TRUE(pump_until([&] { return view.news_tiles().size() == 1; }));
  ui::news_tile_t* tile = view.news_tiles().front();
  EXPECT_EQ(tile->width(), ui::news_tile_t::wide_width);
  EXPECT_EQ(tile->title_field()->text(), "News");
  EXPECT_FALSE(tile->image_view()->pixmap().isNull());
  QTest::mouseClick(tile, Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.org/n")}));
  // The tile is looked up again, so the test does not depend on the earlier pointer. It is still
  // shown because flag 2 alone does not close on a click.
  QTest::mouseClick(view.news_tiles().front()->close_button(), Qt::LeftButton);
  ASSERT_TRUE(pump_until([&] { return view.news_tiles().empty(); }));
  // The click and the close each give one event, both for channel 1.
  EXPECT_EQ(events(), (std::vector<std::pair<int, std::uint32_t>>{{1, 1}, {2, 1}}));
}

}  // namespace
