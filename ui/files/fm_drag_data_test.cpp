/*
 * Runs the drag's data object against a fake X side, so no real drag is needed. The helper builds
 * the object and waits until the first name has been offered; a test then sets the URI a drop
 * target would have written and asks for the direct-save type, which answers "S" or "E". An
 * accepted download is queued rather than called directly, so events must run before the recorded
 * calls are counted. The recorded state is held by reference and has to outlive the data object.
 */
#include "ui/files/fm_drag_data.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <optional>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "platform/host_name.h"
#include "ui/files/file_list_model.h"
#include "ui/widgets/qt_app_test_util.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// The X side as a target leaves it: what was offered, and the URI written
// back.
class fake_save_t : public platform::direct_save_source_t {
 public:
  // Kept outside the fake because the data object owns and destroys the fake; a test can still
  // read `withdrawn` afterwards.
  struct state_t {
    std::string offered;
    std::optional<std::string> uri;
    bool withdrawn = false;
    bool owner = true;  // a drag runs
  };
  explicit fake_save_t(state_t& state) : state_(state) {}
  bool offer(std::string_view name) override {
    if (!state_.owner) return false;
    state_.offered = std::string(name);
    return true;
  }
  // Read at the moment of asking, so a URI set after the offer still counts.
  std::optional<std::string> answer() override { return state_.uri; }
  void withdraw() override { state_.withdrawn = true; }

 private:
  state_t& state_;
};

struct saved_t {
  int calls = 0;
  QStringList names;
  QString folder;
};

std::unique_ptr<fm_drag_data_t> drag_of(const QStringList& names, fake_save_t::state_t& state,
                                        saved_t& saved) {
  auto data = std::make_unique<fm_drag_data_t>("7", names, std::make_unique<fake_save_t>(state));
  data->on_save = [&saved](const QStringList& n, const QString& folder) {
    ++saved.calls;
    saved.names = n;
    saved.folder = folder;
  };
  // The offer is made from a timer, so nothing has happened when this returns; the event loop
  // below has to run for it.
  data->offer_soon();
  EXPECT_TRUE(testing::run_events_until([&] { return data->offered(); }));
  return data;
}

TEST(fm_drag_data, the_peers_rows_offer_the_direct_save_type_beside_the_names) {
  fake_save_t::state_t state;
  saved_t saved;
  {
    // The inner scope destroys the data object, whose destructor withdraws the offer; the check
    // after the block depends on that.
    auto data = drag_of({"a.bin", "b.bin"}, state, saved);
    EXPECT_EQ(state.offered, "a.bin");
    EXPECT_EQ(data->formats(), (QStringList{fm_file_list_model_t::names_mime, "XdndDirectSave0"}));
    // The length is given because the payload contains zero bytes, at which a plain C string would
    // end. It is 2 for "7\n" and 6 for each name with its terminator: 2 + 6 + 6 = 14.
    EXPECT_EQ(data->data(fm_file_list_model_t::names_mime), QByteArray("7\na.bin\0b.bin\0", 14));
  }
  // The name leaves the drag's window with the drag.
  EXPECT_TRUE(state.withdrawn);
  // This machine's rows: the names only, for the other panel.
  const fm_drag_data_t local("7", {"a.bin"}, nullptr);
  EXPECT_EQ(local.formats(), QStringList{fm_file_list_model_t::names_mime});
  EXPECT_TRUE(local.data("XdndDirectSave0").isEmpty());
}

TEST(fm_drag_data, a_named_folder_of_this_machine_takes_the_download) {
  base::test::temp_dir_t dir;
  const fs::path real = fs::path(dir.path()) / "real folder";
  fs::create_directories(real);
  fs::create_directory_symlink(real, fs::path(dir.path()) / "link");
  fake_save_t::state_t state;
  saved_t saved;
  auto data = drag_of({"a b.bin", "c.bin"}, state, saved);
  // The place is reached through the link and the space is written as %20, so the answer depends
  // on decoding the name before it is compared with "a b.bin" and on resolving the folder.
  state.uri = "file://" + platform::host_name() + dir.path() + "/link/a%20b.bin";
  EXPECT_EQ(data->data("XdndDirectSave0"), "S");
  ASSERT_TRUE(testing::run_events_until([&] { return saved.calls == 1; }));
  EXPECT_EQ(saved.names, (QStringList{"a b.bin", "c.bin"}));
  // Where the link leads, as every later check sees it.
  EXPECT_EQ(saved.folder, QString::fromStdString(real.string()));
  // Asked again, the same answer and no second download.
  EXPECT_EQ(data->data("XdndDirectSave0"), "S");
  // Lets a second queued download, if there were one, run before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(saved.calls, 1);
}

TEST(fm_drag_data, a_place_out_of_bounds_is_refused_and_nothing_downloads) {
  base::test::temp_dir_t dir;
  const std::string base = dir.path();
  fs::create_directories(base + "/in");
  fs::create_directories(base + "/other");
  // An entry of a dragged name that is a link may point anywhere.
  fs::create_symlink(base + "/other", base + "/in/c.bin");
  QFile plain(QString::fromStdString(base + "/in/plain.txt"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  struct row_t {
    const char* why;
    QStringList names;
    std::optional<std::string> uri;
  } const rows[] = {
      {"no answer written", {"a.bin"}, std::nullopt},
      {"another machine", {"a.bin"}, "file://far-away.example" + base + "/in/a.bin"},
      {"out through ..", {"a.bin"}, "file://" + base + "/in/../other/a.bin"},
      {"renamed by the target", {"a.bin"}, "file://" + base + "/in/b.bin"},
      {"missing folder", {"a.bin"}, "file://" + base + "/gone/a.bin"},
      {"a file as the folder", {"a.bin"}, "file://" + base + "/in/plain.txt/a.bin"},
      {"a later name that is a link there", {"a.bin", "c.bin"}, "file://" + base + "/in/a.bin"},
      {"a hostile later name", {"a.bin", "../x"}, "file://" + base + "/in/a.bin"},
      {"not a URI", {"a.bin"}, base + "/in/a.bin"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.why);
    fake_save_t::state_t state;
    saved_t saved;
    // Each row needs a new object, because the first answer is remembered and would be repeated
    // for the next URI.
    auto data = drag_of(row.names, state, saved);
    state.uri = row.uri;
    // One bad name refuses the whole drop: with "a.bin" and "c.bin" the URI matches the first
    // name, yet the link found under the second makes the answer "E".
    EXPECT_EQ(data->data("XdndDirectSave0"), "E");
    // A download would arrive through the event queue, so a zero count means little until the
    // queue has been run.
    QCoreApplication::processEvents();
    EXPECT_EQ(saved.calls, 0);
  }
  // Nothing was made anywhere.
  EXPECT_TRUE(fs::is_empty(base + "/other"));
  EXPECT_EQ(std::distance(fs::directory_iterator(base + "/in"), fs::directory_iterator{}), 2);
}

TEST(fm_drag_data, no_drag_running_means_nothing_offered_and_a_refusal) {
  fake_save_t::state_t state;
  state.owner = false;
  fm_drag_data_t data("7", {"a.bin"}, std::make_unique<fake_save_t>(state));
  data.offer_soon();
  // Every try runs out (a bounded number of them).
  testing::run_events_until([] { return false; }, 1500);
  EXPECT_FALSE(data.offered());
  // The URI names the dragged entry, so the refusal comes from the missing offer:
  // answer_direct_save returns "E" before it reads the URI.
  state.uri = "file:///tmp/a.bin";
  EXPECT_EQ(data.data("XdndDirectSave0"), "E");
}

}  // namespace
}  // namespace ui
