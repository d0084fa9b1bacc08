// The readers of /etc, /proc and /sys files, over file-system roots of the
// tests' own.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/cpu_brand.h"
#include "platform/disks.h"
#include "platform/hardware_model.h"
#include "platform/machine_id_file.h"
#include "platform/os_release.h"
#include "platform/pci_devices.h"
#include "platform/process_info.h"
#include "platform/root_test_util.h"

namespace {

using system_root_t = platform::test::test_root_t;

TEST_F(system_root_t, machine_id_is_the_first_line_trimmed) {
  EXPECT_EQ(platform::machine_id(), "");
  write("var/lib/dbus/machine-id", "0123abcd\n");
  EXPECT_EQ(platform::machine_id(), "0123abcd");
  write("etc/machine-id", "  3d1219c7c4c5404aaa1f6d2a48adfda4 \nsecond line\n");
  EXPECT_EQ(platform::machine_id(), "3d1219c7c4c5404aaa1f6d2a48adfda4");
  // An empty file (a system that has not made its id yet) falls through.
  write("etc/machine-id", "\n");
  EXPECT_EQ(platform::machine_id(), "0123abcd");
}

TEST_F(system_root_t, os_release_from_etc_or_usr_lib) {
  EXPECT_EQ(platform::os_release().pretty_name, "");
  write("usr/lib/os-release", "NAME=Plain\nPRETTY_NAME=Plain 1\n");
  EXPECT_EQ(platform::os_release().pretty_name, "Plain 1");
  write("etc/os-release",
        "# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME='Debian GNU/Linux'\n"
        "VERSION_ID=\"12\"\nID=debian\n");
  const platform::os_release_t release = platform::os_release();
  EXPECT_EQ(release.pretty_name, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(release.name, "Debian GNU/Linux");
  EXPECT_EQ(release.version_id, "12");
}

TEST(os_release, values_are_unquoted) {
  const struct {
    const char* text;
    const char* pretty;
  } cases[] = {
      {"PRETTY_NAME=Bare", "Bare"},
      {"PRETTY_NAME=\"A \\\"quoted\\\" \\\\ name\"", "A \"quoted\" \\ name"},
      {"PRETTY_NAME='single \\ kept'", "single \\ kept"},
      {"PRETTY_NAME=\"unbalanced", "\"unbalanced"},
      {"  PRETTY_NAME=spaced  \r", "spaced"},
      {"PRETTY_NAMEX=no", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::parse_os_release(c.text).pretty_name, c.pretty) << c.text;
  }
}

TEST_F(system_root_t, graphics_adapters_are_display_class_devices) {
  write("sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n");
  write("sys/bus/pci/devices/0000:00:02.0/vendor", "0x1234\n");
  write("sys/bus/pci/devices/0000:00:02.0/device", "0x1111\n");
  write("sys/bus/pci/devices/0000:00:03.0/class", "0x020000\n");  // a network card
  write("sys/bus/pci/devices/0000:00:03.0/vendor", "0x8086\n");
  write("sys/bus/pci/devices/0000:00:03.0/device", "0x100e\n");
  write("sys/bus/pci/devices/0000:01:00.0/class", "0x038000\n");
  write("sys/bus/pci/devices/0000:01:00.0/vendor", "0x1002\n");
  write("sys/bus/pci/devices/0000:01:00.0/device", "0x73bf\n");
  write("sys/bus/pci/devices/0000:01:00.0/mem_info_vram_total", "17163091968\n");

  std::vector<platform::graphics_adapter_t> adapters = platform::graphics_adapters();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].model, "1234:1111");
  EXPECT_EQ(adapters[0].video_memory, 0u);
  EXPECT_EQ(adapters[1].model, "1002:73bf");
  EXPECT_EQ(adapters[1].video_memory, 17163091968u);

  write("usr/share/misc/pci.ids",
        "# list\n1002  Advanced Micro Devices\n\t73bf  Navi 21\n\t\t1002 0e3a  Subsystem\n"
        "1234  Technical Corp.\n\t1111  QEMU Virtual Video\n");
  adapters = platform::graphics_adapters();
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].model, "QEMU Virtual Video");
  EXPECT_EQ(adapters[1].model, "Navi 21");
}

TEST(pci_devices, device_names_belong_to_their_vendor) {
  const std::string ids =
      "1000  First\n\t0001  First one\n\t\t0001 0002  Sub of one\n1001  Second\n\t0002  Second "
      "two\n";
  EXPECT_EQ(platform::pci_device_name(ids, 0x1000, 0x0001), "First one");
  EXPECT_EQ(platform::pci_device_name(ids, 0x1001, 0x0002), "Second two");
  // A device id of another vendor, and a subsystem line, are no match.
  EXPECT_EQ(platform::pci_device_name(ids, 0x1000, 0x0002), "");
  EXPECT_EQ(platform::pci_device_name(ids, 0x0001, 0x0002), "");
  EXPECT_EQ(platform::pci_device_name("", 0x1000, 0x0001), "");
}

TEST_F(system_root_t, disks_are_whole_physical_devices) {
  write("sys/devices/pci0000:00/0000:00:05.0/block/vda/size", "20971520\n");
  link_directory("sys/block/vda", "../devices/pci0000:00/0000:00:05.0/block/vda");
  write("sys/devices/virtual/block/loop0/size", "2048\n");
  link_directory("sys/block/loop0", "../devices/virtual/block/loop0");
  write("sys/block/sdb/size", "0\n");  // an empty card reader
  write("sys/block/sdb1/size", "100\n");
  write("sys/block/sdb1/partition", "1\n");
  write("sys/block/bad/size", "many\n");

  const std::vector<platform::disk_t> disks = platform::disks();
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].name, "sdb");
  EXPECT_EQ(disks[0].size, 0u);
  EXPECT_EQ(disks[1].name, "vda");
  EXPECT_EQ(disks[1].size, 20971520ull * 512);
}

TEST_F(system_root_t, hardware_model_from_the_firmware) {
  EXPECT_EQ(platform::hardware_model(), "");
  write("sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n");
  EXPECT_EQ(platform::hardware_model(), "Standard PC (Q35 + ICH9, 2009)");
}

TEST(cpu_brand, first_model_name_of_cpuinfo) {
  EXPECT_EQ(platform::cpu_brand_from_cpuinfo("processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                             "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
                                             "processor\t: 1\nmodel name\t: other\n"),
            "Intel(R) Xeon(R) CPU @ 2.20GHz");
  EXPECT_EQ(platform::cpu_brand_from_cpuinfo("processor : 0\n"), "");
  EXPECT_EQ(platform::cpu_brand_from_cpuinfo(""), "");
}

TEST(process_info, stat_line_fields_after_the_command_name) {
  // The command name may hold blanks and parentheses.
  const auto stat = platform::parse_process_stat(
      "4242 (a (b) c) S 1 4242 4242 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 1000 50\n");
  ASSERT_TRUE(stat.has_value());
  EXPECT_EQ(stat->state, 'S');
  EXPECT_EQ(stat->start_time, 987654u);

  EXPECT_FALSE(platform::parse_process_stat("").has_value());
  EXPECT_FALSE(platform::parse_process_stat("1 (x) S 1 2 3").has_value());
  EXPECT_FALSE(
      platform::parse_process_stat("1 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 notanumber 1 1")
          .has_value());
}

TEST(process_info, own_process_is_running_and_pid_zero_is_none) {
  const auto own = platform::process_stat(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->state, 'R');
  EXPECT_GT(own->start_time, 0u);
  EXPECT_FALSE(platform::process_stat(0).has_value());
  EXPECT_EQ(platform::process_owner(static_cast<std::uint32_t>(::getpid())),
            static_cast<std::uint32_t>(::geteuid()));
  EXPECT_FALSE(platform::process_owner(0).has_value());
}

}  // namespace
