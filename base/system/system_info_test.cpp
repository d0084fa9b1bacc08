#include "base/system/system_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "base/system/machine_id.h"
#include "platform/display_test_util.h"
#include "platform/root_test_util.h"

namespace {

using base::string_t;

TEST(os_type, code_names) {
  const struct {
    std::int32_t code;
    const char* name;
  } cases[] = {{0, "Unknown"}, {1, "Windows"}, {2, "Linux"}, {3, "FreeBSD"}, {4, "macOS"},
               {5, "iOS"},     {6, "Android"}, {7, "tvOS"},  {8, "Unknown"}, {-1, "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(base::os_type_name(c.code), string_t(c.name)) << c.code;
  EXPECT_EQ(base::os_type(), 4);
  EXPECT_EQ(base::os_name(), string_t("macOS"));
}

TEST(os_description, pieces_in_their_order) {
  const auto describe = [](std::uint32_t flags, const char* distribution) {
    return std::string(
        base::os_description_of(flags, "6.1.0", distribution, "#1 SMP", "x86_64", "Linux").c_str());
  };
  EXPECT_EQ(describe(15, "Debian GNU/Linux 12"), "6.1.0\nDebian GNU/Linux 12\n#1 SMP\nx86_64");
  EXPECT_EQ(describe(15, ""), "6.1.0\nLinux\n#1 SMP\nx86_64");
  EXPECT_EQ(describe(16 | 8, "D"), "x86_64\nLinux");
  EXPECT_EQ(describe(1, nullptr), "Linux");
  EXPECT_EQ(describe(0, "D"), "");
  EXPECT_EQ(describe(31, "D"), "6.1.0\nD\n#1 SMP\nx86_64\nLinux");
}

TEST(os_description, of_this_machine) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const std::string text = base::os_description(2 | 4 | 8).c_str();
  EXPECT_EQ(text, std::string(names.release) + "\n" + names.version + "\n" + names.machine);
}

TEST(is_64bit_machine, exact_names_only) {
  const struct {
    const char* machine;
    bool wide;
  } cases[] = {{"x86_64", true},   {"amd64", true}, {"arm64", true},   {"aarch64", true},
               {"x86_64h", false}, {"i686", false}, {"X86_64", false}, {"", false}};
  for (const auto& c : cases)
    EXPECT_EQ(base::is_64bit_machine_name(c.machine), c.wide) << c.machine;
  EXPECT_TRUE(base::is_64bit_machine());
}

TEST(system_info, new_record_is_empty) {
  const base::system_info_t info;
  EXPECT_TRUE(info.interfaces.empty());
  EXPECT_TRUE(info.processors.empty());
  EXPECT_TRUE(info.disks.empty());
  EXPECT_EQ(info.interfaces.capacity(), 5u);
  EXPECT_EQ(info.bitness, 0);
  EXPECT_EQ(info.physical_memory, 0u);
  EXPECT_EQ(info.platform_part(), 0);
}

TEST(system_info, interface_addresses_merge_by_name_and_en0_leads) {
  base::system_info_t info;
  info.add_interface_address("en1", "10.0.0.2", "255.0.0.0");
  info.add_interface_address("en0", "192.168.1.5", "255.255.255.0");
  info.add_interface_address("en0", "fe80::1", "ffff:ffff:ffff:ffff::");
  info.add_interface_address("eth9", "10.1.1.1", "");
  ASSERT_EQ(info.interfaces.count(), 3u);
  EXPECT_EQ(info.interfaces[0].name, string_t("en0"));
  EXPECT_EQ(info.interfaces[0].addresses, string_t("192.168.1.5, fe80::1"));
  EXPECT_EQ(info.interfaces[0].netmasks, string_t("255.255.255.0, ffff:ffff:ffff:ffff::"));
  EXPECT_EQ(info.interfaces[1].name, string_t("en1"));
  EXPECT_EQ(info.interfaces[2].name, string_t("eth9"));
  EXPECT_EQ(info.interfaces[2].netmasks, string_t(""));
}

class system_info_root_t : public platform::test::test_root_t {
 protected:
  void pci(const std::string& address, const char* device_class, const char* device) {
    write("sys/bus/pci/devices/" + address + "/class", device_class);
    write("sys/bus/pci/devices/" + address + "/vendor", "0x1af4");
    write("sys/bus/pci/devices/" + address + "/device", device);
  }
};

TEST_F(system_info_root_t, collect_fills_the_record) {
  write("etc/os-release", "PRETTY_NAME=\"Test OS 3\"\nVERSION_ID=\"3.1\"\n");
  write("sys/class/dmi/id/product_name", "Test Machine\n");
  write("sys/block/vda/size", "2048\n");
  write("sys/block/vdb/size", "0\n");
  write("sys/block/vda1/size", "1024\n");
  write("sys/block/vda1/partition", "1\n");
  pci("0000:00:01.0", "0x030000", "0x0001");
  pci("0000:00:02.0", "0x020000", "0x0002");
  pci("0000:00:03.0", "0x030200", "0x0003");
  platform::scripted_display_source_t screens;
  platform::display_info_t screen;
  screen.id = 3;
  screen.width = screen.pixels_wide = 2560;
  screen.height = screen.pixels_high = 1440;
  screen.is_main = true;
  screens.displays = {screen};

  base::system_info_t info;
  EXPECT_TRUE(info.collect());
  EXPECT_EQ(info.hardware_model, string_t("Test Machine"));
  EXPECT_EQ(info.os, string_t("Test OS 3"));
  EXPECT_EQ(info.bitness, 64);
  EXPECT_GT(info.physical_memory, 0u);
  EXPECT_EQ(info.physical_memory % (1u << 20), 0u);
  ASSERT_EQ(info.memory.count(), 1u);
  EXPECT_EQ(info.memory[0].bytes, info.physical_memory);
  ASSERT_EQ(info.processors.count(), 1u);
  EXPECT_GE(info.processors[0].cores, 1u);
  EXPECT_LE(info.processors[0].cores, 255u);
  EXPECT_FALSE(info.host_name.empty());
  EXPECT_FALSE(info.user_name.empty());
  EXPECT_FALSE(info.program_version.empty());

  ASSERT_EQ(info.disks.count(), 1u);
  EXPECT_EQ(info.disks[0].identifier, string_t("vda"));
  EXPECT_EQ(info.disks[0].size, 2048u * 512);

  // Inserted at the front one by one: reverse bus order.
  ASSERT_EQ(info.graphics_adapters.count(), 2u);
  EXPECT_EQ(info.graphics_adapters[0].model, string_t("1af4:0003"));
  EXPECT_EQ(info.graphics_adapters[1].model, string_t("1af4:0001"));

  ASSERT_EQ(info.displays.count(), 1u);
  EXPECT_EQ(info.displays[0].name, string_t("Display"));
  EXPECT_EQ(info.displays[0].width, 2560u);
  EXPECT_EQ(info.displays[0].height, 1440u);

  for (const base::system_info_t::interface_t& entry : info.interfaces) {
    EXPECT_NE(entry.name, string_t("lo"));
    EXPECT_FALSE(entry.addresses.empty());
  }
}

TEST_F(system_info_root_t, machine_facts_list_at_most_eight_displays) {
  platform::scripted_display_source_t screens;
  for (std::uint32_t i = 0; i < 10; ++i) {
    platform::display_info_t screen;
    screen.id = i + 1;
    screen.x = 1000.0 * i;
    screen.width = screen.pixels_wide = 1000;
    screen.height = screen.pixels_high = 800;
    screen.is_main = i == 0;
    screens.displays.push_back(screen);
  }
  const base::machine_facts_t facts = base::collect_machine_facts();
  ASSERT_EQ(facts.displays.count(), 8u);
  EXPECT_EQ(facts.displays[7].width, 1000);
  EXPECT_EQ(facts.displays[7].height, 800);
}

TEST_F(system_info_root_t, machine_id_is_the_salted_sha1_of_the_system_id) {
  EXPECT_EQ(base::machine_id(), string_t(""));
  write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  EXPECT_EQ(base::machine_id(), string_t("b2d35be817498932d5f655a0f23b27a672188ed0"));
  EXPECT_EQ(base::machine_id_of("abc"), string_t("4b4b593762d543d4f590cb07b11daf7ecc554dc5"));
  EXPECT_EQ(base::machine_id_of(""), string_t(""));
}

}  // namespace
