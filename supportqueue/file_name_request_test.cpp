#include "supportqueue/file_name_request.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "config/builtin/custom_build.h"

namespace app {
namespace {

name_check_settings_t settings() {
  name_check_settings_t s;
  s.text = "twenty-one characters";
  s.plus = 'q';
  s.slash = 'z';
  return s;
}

TEST(file_name_request, names_recognised_and_refused) {
  const name_check_settings_t s = settings();
  ASSERT_EQ(s.text.size(), 21u);
  const std::string id = "BcdFgh";
  const std::string code = name_check_code(id, s);
  ASSERT_EQ(code.size(), 3u);
  EXPECT_EQ(code.find_first_of("+/"), std::string::npos);
  const std::string base = "korvane-a" + code + id;
  std::string other_case = code;
  for (char& c : other_case)
    c = static_cast<char>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  const std::string digits = "123456";
  const struct {
    std::string name;
    std::string id;
  } rows[] = {
      {base, id},
      {base + " (1)", id},
      {base + "(1)", id},
      {base + "(10)", id},
      {base + " )01", id},
      {"my copy - of the program-a" + code + id, id},
      {"korvane-a" + name_check_code(digits, s) + digits, digits},
      {base + " (10)", ""},
      {base + "-1", ""},
      {base + " word", ""},
      {base + "XXX", ""},
      {"-a" + code + id, ""},
      {"korvane-b" + code + id, ""},
      {"korvane-a" + code + "abcdef", ""},
      {"korvane", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(request_id_in_name(row.name, s), row.id) << row.name;
  if (other_case != code) {
    EXPECT_EQ(request_id_in_name("korvane-a" + other_case + id, s), "");
  }
  // Without the custom build's settings no name carries an id.
  EXPECT_EQ(request_id_in_name(base, name_check_settings_t()), "");
}

std::string block(const std::string& overrides) {
  std::string out;
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
  };
  u32(0);
  u32(1);
  u32(16);
  out += "custom_overrides";
  u32(static_cast<std::uint32_t>(overrides.size()));
  out += overrides;
  return out;
}

TEST(file_name_request, the_hook_reads_the_custom_build) {
  std::vector<base::string_t> arguments{"--silent"};
  const name_check_settings_t s = settings();
  const std::string name = "korvane-a" + name_check_code("BcdFgh", s) + "BcdFgh";
  load_custom_build(nullptr, 0);
  recognise_file_name_request(name.c_str(), arguments);
  EXPECT_EQ(arguments.size(), 1u);
  const std::string bytes = block(
      "tq.session_queue.name_check.text=twenty-one characters\n"
      "tq.session_queue.name_check.plus=q\ntq.session_queue.name_check.slash=z\n");
  load_custom_build(bytes.data(), bytes.size());
  recognise_file_name_request(name.c_str(), arguments);
  ASSERT_EQ(arguments.size(), 4u);
  EXPECT_EQ(arguments[1], base::string_t("--session-queue"));
  EXPECT_EQ(arguments[2], base::string_t("accept"));
  EXPECT_EQ(arguments[3], base::string_t("BcdFgh"));
  load_custom_build(nullptr, 0);
}

}  // namespace
}  // namespace app
