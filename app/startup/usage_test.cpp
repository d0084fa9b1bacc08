#include "app/startup/usage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmdline/cmd_args.h"
#include "app/platform/helper_commands.h"

namespace app {
namespace {

// An option of the table as a person types it: placeholders filled in,
// optional parts left out, the first of two spellings.
std::vector<std::string> typed(const char* option) {
  std::vector<std::string> words;
  std::istringstream in(option);
  std::string word;
  while (in >> word) {
    if (word.front() == '[') break;
    if (word.back() == ',') word.pop_back();
    words.push_back(word.front() == '<' ? "1" : word);
    if (words.size() == 1 && std::strchr(option, ',') != nullptr) break;
  }
  return words;
}

TEST(usage, every_option_it_lists_is_one_the_program_takes) {
  for (const usage_line_t& line : usage_lines()) {
    if (std::strncmp(line.option, "--", 2) != 0) continue;
    SCOPED_TRACE(line.option);
    const std::vector<std::string> words = typed(line.option);
    if (helper_command_of_option(words[0].c_str()) != nullptr) continue;
    std::vector<const char*> argv{"/usr/lib/korvane/korvane"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    std::optional<cmd_args_t> args;
    ASSERT_NO_THROW(args.emplace(static_cast<int>(argv.size()), argv.data(),
                                 prog_mode_t(prog_mode_t::frontend), nullptr));
    const bool names_a_mode = std::strncmp(line.section, "Modes", 5) == 0 ||
                              std::strncmp(line.section, "Control", 7) == 0 ||
                              std::strncmp(line.section, "Roles", 5) == 0;
    if (names_a_mode) {
      EXPECT_TRUE(args->mode.is_set() || args->help);
    }
  }
}

TEST(usage, lists_every_mode_a_person_starts_and_marks_the_ones_the_program_starts) {
  const std::string usage = usage_text();
  const std::string started = usage.substr(usage.find("Roles the program starts itself"));
  for (const char* mode :
       {"--frontend", "--installer", "--agent-frontend", "--session-queue request-support",
        "--session-queue accept", "--session-queue connect", "--local-service", "--service",
        "--get-id", "--set-password", "--headless-connect", "--play"}) {
    EXPECT_NE(usage.find(std::string("  ") + mode), std::string::npos) << mode;
    EXPECT_EQ(started.find(std::string("  ") + mode + " "), std::string::npos) << mode;
  }
  for (const helper_command_t& helper : helper_commands) {
    EXPECT_NE(started.find(std::string("  ") + helper.option), std::string::npos) << helper.option;
  }
  for (const char* role : {"--backend", "--accept"}) {
    EXPECT_NE(started.find(std::string("  ") + role + " "), std::string::npos) << role;
  }
  EXPECT_NE(usage.find("--play <file>                plays a recording: in a window"),
            std::string::npos);
}

TEST(usage, the_usage_and_the_manual_page_hold_every_line_of_the_table) {
  const std::string usage = usage_text();
  const std::string page = manual_page_text();
  for (const usage_line_t& line : usage_lines()) {
    SCOPED_TRACE(line.option);
    EXPECT_NE(usage.find(line.text), std::string::npos);
    EXPECT_NE(usage.find(line.section), std::string::npos);
    if (*line.option == '\0') continue;
    std::string option;
    for (const char* c = line.option; *c != '\0'; ++c)
      option += *c == '-' ? "\\-" : std::string(1, *c);
    EXPECT_NE(page.find(".B " + option + "\n"), std::string::npos);
  }
  // roff reads a line that starts with "." or "'" as a request: only the
  // page's own requests start so.
  std::istringstream lines(page);
  std::string row;
  while (std::getline(lines, row)) {
    if (row.empty() || (row[0] != '.' && row[0] != '\'')) continue;
    EXPECT_TRUE(row.rfind(".TH ", 0) == 0 || row.rfind(".SH ", 0) == 0 ||
                row.rfind(".SS ", 0) == 0 || row == ".TP" || row == ".PP" ||
                row.rfind(".B ", 0) == 0 || row == ".B")
        << row;
  }
}

}  // namespace
}  // namespace app
