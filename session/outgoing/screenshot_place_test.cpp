#include "session/outgoing/screenshot_place.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "session/outgoing/session_out_test_util.h"

namespace app {
namespace {

TEST(screenshot_place, the_own_folder_only_when_chosen_and_named) {
  ::setenv("KORVANE_SHOT_TEST_DIR", "/tmp/shots", 1);
  struct case_t {
    const char* place;
    const char* path;
    const char* expected;
  };
  const case_t cases[] = {
      {"2", "$KORVANE_SHOT_TEST_DIR/korvane", "/tmp/shots/korvane"},
      {"2", "/srv/a b", "/srv/a b"},
      {"2", "", "/desk"},
      {"1", "/srv/pictures", "/desk"},
      {"0", "/srv/pictures", "/desk"},
      {"two", "/srv/pictures", "/desk"},
      // Expanded as words, never run.
      {"2", "$(touch /tmp/korvane_never)", "$(touch /tmp/korvane_never)"},
  };
  for (const case_t& c : cases) {
    test::settings_provider_t settings;
    settings.set_user(screenshot_place_key, c.place);
    settings.set_user(screenshot_path_key, c.path);
    EXPECT_EQ(screenshot_directory_of(settings.provider.get(), "/desk"), c.expected)
        << c.place << " " << c.path;
  }
  test::settings_provider_t defaults;
  EXPECT_EQ(screenshot_directory_of(defaults.provider.get(), "/desk"), "/desk");
  EXPECT_EQ(screenshot_directory_of(nullptr, "/desk"), "/desk");
  ::unsetenv("KORVANE_SHOT_TEST_DIR");
}

}  // namespace
}  // namespace app
