// The profile editor on the called machine's own settings files, against
// its running per-user service and the test relay: a profile made and
// enabled with a password in the editor lets the calling machine in with
// that password once the frontend has told the service its settings
// changed, with no restart of the service.

#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>

#include "base/memory/blob.h"
#include "config/builtin/builtin_defaults.h"
#include "config/builtin/builtin_overrides.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"
#include "service/host/relay_pair_test_util.h"
#include "ui/settings/profile_editor.h"
#include "ui/widgets/password_sheet.h"
#include "ui/widgets/qt_app_test_util.h"

namespace app::test {
namespace {

class profile_relay_test : public relay_pair_test_t {
 protected:
  // The layers the called machine's frontend reads, over its files.
  void open_peer_store() {
    store_.add_layer(config::config_location_defaults,
                     std::make_unique<config::config_text_layer_t>(defaults_.resource()));
    store_.add_layer(config::config_location_overrides,
                     std::make_unique<config::config_text_layer_t>(overrides_.resource()));
    const std::filesystem::path dir = root_ / "peer/etc/korvane";
    const std::pair<int32_t, const char*> files[] = {
        {config::config_location_system, "system.conf"},
        {config::config_location_user, "user.conf"},
        {config::config_location_service, "service.conf"}};
    for (const auto& [location, name] : files) {
      store_.add_layer(location, std::make_unique<config::config_file_layer_t>(
                                     base::string_t((dir / name).c_str()), false));
    }
    permission_profiles_t profiles(&store_);
    for (int32_t location : {config::config_location_defaults, config::config_location_overrides}) {
      profiles.migrate_layer(store_.find_layer(location));
    }
  }

  const config::builtin_text_t defaults_ = config::config_builtin_defaults();
  const config::builtin_text_t overrides_ = config::config_builtin_overrides();
  config::config_provider_t store_;
  ui::testing::table_texts_t texts_;
};

TEST_F(profile_relay_test, a_profile_enabled_with_a_password_in_the_editor_lets_a_peer_in) {
  ASSERT_NO_FATAL_FAILURE(start_both());
  open_peer_store();
  ui::settings_context_t context;
  context.provider = &store_;
  context.texts = &texts_;
  context.global_service = [] { return false; };
  ui::profile_editor_t editor(context);
  editor.set_delays_ms(0, 0);
  editor.add_button()->click();
  const QString name = editor.selected_profile();
  ASSERT_TRUE(name.startsWith("MyProfile"));
  editor.permissions()->checkbox_for(permission_audio)->click();
  ASSERT_TRUE(editor.profile_enabled()->isChecked());
  editor.enable_password()->click();
  ui::password_sheet_t* sheet = editor.password_sheet();
  ASSERT_NE(sheet, nullptr);
  sheet->set_hand_over_delay_ms(0);
  QTest::keyClicks(sheet->first()->field(), "Qz7-Relay-Orbit-92");
  QTest::keyClick(sheet->first()->field(), Qt::Key_Return);
  QTest::keyClicks(sheet->confirmation(), "Qz7-Relay-Orbit-92");
  sheet->change_button()->click();
  ASSERT_TRUE(ui::testing::run_events_until([&] { return editor.password_sheet() == nullptr; }));
  ASSERT_TRUE(editor.manager().profile_has_password(name));
  // The unattended-access password goes: the new profile's is the only one.
  editor.table()->selectRow(
      static_cast<int>(editor.manager().profile_names().indexOf("_unattended_access")));
  ASSERT_EQ(editor.selected_profile(), QString("_unattended_access"));
  ASSERT_TRUE(editor.enable_password()->isChecked());
  editor.enable_password()->click();
  ASSERT_FALSE(editor.manager().profile_has_password("_unattended_access"));

  // What the called machine now stores for the new profile.
  permission_profiles_t profiles(&store_);
  const permission_profile_t record = profiles.load_profile(name.toUtf8().constData());
  const base::auto_blob_t stored = base::auto_blob_t::from_hex(record.password_hash_text);
  ASSERT_EQ(stored.size(), 32u);
  password_vector_t vector = vector_;
  std::copy(stored.data(), stored.data() + 32, vector.stored_hash.begin());
  const int reloads = log_occurrences(*peer_, "Settings reloaded");
  const pid_t service_pid = peer_->pid();

  tqnet::test::run_on_fiber([&](fiber::scheduler_t&) {
    {
      // The called machine's frontend tells its service the files changed.
      ipc_namespace_t peer_ns;
      ASSERT_TRUE(join_peer_as_frontend(peer_ns));
      service_link_t link(peer_ns, base::upid_t(base::current_pid()));
      ASSERT_TRUE(result_is_success(
          link.writer().send(client_properties_packet_t(string_map_t(), base::auto_blob_t(), 0))));
      ASSERT_TRUE(result_is_success(link.writer().send(service_packet_07_t(13))));
      for (int waited = 0; log_occurrences(*peer_, "Settings reloaded") <= reloads; waited += 20) {
        ASSERT_LT(waited, 20000) << peer_->log();
        ASSERT_TRUE(fiber::sleep(20));
      }
      peer_ns.unregister_self();
    }
  });
  EXPECT_TRUE(peer_lets_in([&](relay_frontend_t& frontend) { return frontend.log_on(vector); }))
      << peer_->log();
  // The same service process let the peer in.
  EXPECT_EQ(peer_->pid(), service_pid);
  EXPECT_EQ(::kill(service_pid, 0), 0);
}

}  // namespace
}  // namespace app::test
