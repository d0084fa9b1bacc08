#include "ui/session/info/info_popover.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTreeView>

#include "ui/session/info/system_info.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

ui::testing::table_texts_t texts{
    {{"tq.status.sess.remote.perm.is_allowed", "%s is allowed"},
     {"tq.status.sess.remote.perm.is_not_allowed", "%s is not allowed"},
     {"tq.status.tooltip.cipher", "Cipher %s, fingerprint %s"},
     {"tq.menu.unsupported", "unsupported"},
     {"tq.status.sess.remote.perm.input", "Input"},
     {"tq.status.sess.remote.perm.vpn", "VPN"},
     {"tq.status.sess.remote.perm.audio", "Audio"}}};

base::system_info_t sample_record() {
  base::system_info_t r;
  r.os = "Debian GNU/Linux 13";
  r.bitness = 64;
  r.physical_memory = 8589934592ull;
  r.host_name = "m\xc3\xbcnchen-pc";  // UTF-8 u-umlaut
  r.user_name = "ada\xff";            // no valid UTF-8
  r.extra_text = "";
  r.program_version = "1.4.2";
  r.processors = {{"Ryzen 7", 8, {}}};
  r.disks = {{"nvme0", 512ull << 30}, {"empty", 0}};
  r.graphics_adapters = {{"virtio", 0}};
  r.displays = {{"DP-1", 1920, 1080}};
  r.interfaces = {{"eth0", "aa:bb", "10.0.0.2", "255.0.0.0", "10.0.0.1", "no", "10.0.0.1"}};
  return r;
}

ui::info_inputs_t sample_inputs() {
  ui::info_inputs_t in;
  in.user.client_id = 123456789;
  in.user.alias = "";
  in.user.flags = app::user_identity_t::flag_verified;
  in.session_time = ui::session_time_text(3723000000ull);
  in.cipher = "AES-256-GCM";
  in.fingerprint = ui::fingerprint_text({0xde, 0xad, 0x0b});
  in.direct = true;
  in.permission = [](std::uint32_t index) {
    if (index == app::permission_vpn) return app::permission_state_t(0);  // not supported
    if (index == app::permission_audio) return app::permission_state_t(app::permission_supported);
    if (index == app::permission_privacy_feature) {
      return app::permission_state_t(app::permission_supported | app::permission_allowed |
                                     app::permission_enabled);
    }
    return app::permission_state_t(app::permission_supported | app::permission_allowed);
  };
  return in;
}

const ui::info_row_t* find_row(const std::vector<ui::info_row_t>& rows, const QString& label) {
  for (const auto& r : rows) {
    if (r.label == label) return &r;
  }
  return nullptr;
}

TEST(system_info, a_record_copies_with_invalid_top_level_text_as_none) {
  const ui::system_info_t info = ui::system_info_t::from_record(sample_record());
  ASSERT_TRUE(info.comp_name.has_value());
  EXPECT_EQ(*info.comp_name, QString::fromUtf8("m\u00fcnchen-pc"));
  EXPECT_FALSE(info.user_name.has_value());
  ASSERT_TRUE(info.domain.has_value());
  EXPECT_TRUE(info.domain->isEmpty());
  EXPECT_EQ(info.os_bits, 64u);
  ASSERT_EQ(info.hard_disks.size(), 2);
  EXPECT_EQ(info.hard_disks[0].size, 512ull << 30);

  // A list entry keeps its numbers when its text is broken.
  base::system_info_t broken;
  broken.processors = {{"cpu\xc3", 4, {}}};
  const auto copy = ui::system_info_t::from_record(broken);
  ASSERT_EQ(copy.processors.size(), 1);
  EXPECT_EQ(copy.processors[0].cores, 4u);
  EXPECT_TRUE(copy.processors[0].name.startsWith("cpu"));
  EXPECT_TRUE(copy.monitors.isEmpty());
  for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(ui::valid_utf8(bad)) << bad;
  }
  EXPECT_TRUE(ui::valid_utf8("\xf0\x9f\x98\x80"));
}

TEST(info_rows, three_sections_from_the_session_permissions_and_record) {
  ui::info_inputs_t in = sample_inputs();
  auto rows = ui::build_info_rows(texts, in);
  // Before the record: the version is none and the system section a lone separator.
  ASSERT_EQ(rows.size(), 8u + 1u + 11u + 1u);
  EXPECT_EQ(rows[0].value, QString("123456789"));  // no alias: the id
  EXPECT_FALSE(rows[2].value.has_value());
  EXPECT_EQ(rows[3].label, "tq.status.sess.remote.identity_verified");
  EXPECT_EQ(rows[4].label, "tq.status.tooltip.direct_conn");
  EXPECT_EQ(rows[5].label, "Cipher AES-256-GCM, fingerprint dead0b");
  EXPECT_EQ(rows[6].value, QString("01:02:03"));
  EXPECT_TRUE(rows[6].time);
  EXPECT_EQ(rows[7].image, "sys_privacy_mode_on");
  EXPECT_EQ(rows.back().kind, ui::info_row_t::separator);

  const auto* input = find_row(rows, "Input is allowed");
  ASSERT_NE(input, nullptr);
  EXPECT_FALSE(input->disabled);
  const auto* audio = find_row(rows, "Audio is not allowed");
  ASSERT_NE(audio, nullptr);
  EXPECT_TRUE(audio->disabled);
  const auto* vpn = find_row(rows, "VPN - unsupported");
  ASSERT_NE(vpn, nullptr);
  EXPECT_TRUE(vpn->disabled);

  in.system = ui::system_info_t::from_record(sample_record());
  rows = ui::build_info_rows(texts, in);
  EXPECT_EQ(rows[2].value, QString("1.4.2"));
  const auto value_of = [&](const char* label) -> std::optional<QString> {
    const auto* r = find_row(rows, label);
    return r != nullptr ? r->value : std::optional<QString>(QString("<missing>"));
  };
  EXPECT_EQ(value_of("tq.sys_info.os"), QString("Debian GNU/Linux 13(64-bit)"));
  EXPECT_EQ(value_of("tq.sys_info.ram_total"), QString("8.0 GiB"));
  EXPECT_FALSE(value_of("tq.sys_info.user_name").has_value());  // invalid text: none
  EXPECT_EQ(value_of("Cores"), QString("8"));
  EXPECT_EQ(value_of("tq.sys_info.graphics_card"), QString("virtio (0.0 GiB)"));
  int disks = 0;
  for (const auto& r : rows) disks += r.label == "tq.sys_info.hdd";
  EXPECT_EQ(disks, 1);  // the disk of size 0 is left out

  // osBits 0 with a memory size: everything but the OS row; both 0: nothing.
  in.system->os_bits = 0;
  rows = ui::build_info_rows(texts, in);
  EXPECT_EQ(find_row(rows, "tq.sys_info.os"), nullptr);
  EXPECT_NE(find_row(rows, "tq.sys_info.ram_total"), nullptr);
  in.system->ram_size = 0;
  rows = ui::build_info_rows(texts, in);
  EXPECT_EQ(rows.size(), 21u);
}

TEST(info_popover, a_time_tick_changes_only_the_time_row) {
  ui::info_popover_t popover(texts);
  ui::info_inputs_t in = sample_inputs();
  in.system = ui::system_info_t::from_record(sample_record());
  popover.set_inputs(in);
  popover.refresh();
  ui::info_model_t& model = popover.model();
  // The empty domain shows "n/a"; the invalid user name stays empty.
  for (int r = 0; r < model.rowCount(); ++r) {
    const QString label = model.index(r, 0).data().toString();
    if (label == "tq.sys_info.domain") {
      EXPECT_EQ(model.index(r, 1).data().toString(), "n/a");
    }
    if (label == "tq.sys_info.user_name") {
      EXPECT_FALSE(model.index(r, 1).data().isValid());
    }
  }
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  popover.set_session_time(ui::session_time_text(3724000000ull));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  const QModelIndex from = changed[0][0].toModelIndex();
  const QModelIndex to = changed[0][1].toModelIndex();
  EXPECT_EQ(from, to);
  EXPECT_EQ(from.row(), 6);
  EXPECT_EQ(from.data().toString(), "01:02:04");
  EXPECT_EQ(model.index(0, 1).data().toString(), "123456789");
  EXPECT_EQ(model.index(5, 0).data(ui::info_model_t::kind_role).toInt(),
            int(ui::info_row_t::text_column));
}

}  // namespace
