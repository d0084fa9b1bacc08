// Files both ways: on the clipboard, through B's browsing of A, and a tree
// of every Linux name.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// The operation id of an "fm op <id> ..." line.
std::string op_id(const std::string& line) {
  const std::size_t at = std::string("fm op ").size();
  return line.substr(at, line.find(' ', at) - at);
}

// The first file named `name` below `root` outside `skip` (bounded walk);
// empty when none.
std::filesystem::path find_below(const std::filesystem::path& root, const std::string& name,
                                 const std::filesystem::path& skip) {
  std::error_code failed;
  int seen = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, failed);
       !failed && it != std::filesystem::recursive_directory_iterator() && seen < 200000;
       it.increment(failed), ++seen) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().filename() == name && it->is_regular_file()) return it->path();
  }
  return {};
}

// A copied selection of files and a folder on `root`: its paths, and the
// relative names with their bytes.
struct copied_set_t {
  std::filesystem::path top;
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> files;
};

copied_set_t copied_set(const std::filesystem::path& top, const std::string& tag, std::size_t big) {
  copied_set_t set;
  set.top = top;
  std::filesystem::remove_all(top);
  set.files = {{tag + ".bin", bytes_of(big, 3)},
               {tag + "_empty", ""},
               {tag + " folder/inner.txt", "inner text " + tag},
               {tag + " folder/deeper/" + tag + "_more.bin", bytes_of(300000, 4)},
               // A backslash is a character of a Linux name.
               {tag + " folder/back\\slash.txt", "backslash " + tag}};
  for (const auto& [name, bytes] : set.files) put_file(top / name, bytes);
  set.paths = {(top / (tag + ".bin")).string(), (top / (tag + "_empty")).string(),
               (top / (tag + " folder")).string()};
  return set;
}

// Every file of `set` under `folder`, byte-exact.
void expect_pasted(const copied_set_t& set, const std::filesystem::path& folder) {
  for (const auto& [name, bytes] : set.files) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << folder / name;
    EXPECT_TRUE(file_text(folder / name) == bytes) << folder / name;
  }
}

// The file-transfer trace below a machine's root.
std::string transfer_trace(const std::filesystem::path& root) {
  const std::filesystem::path at = find_below(root, "file_transfer_trace.txt", {});
  return at.empty() ? std::string() : file_text(at);
}

// Files and a folder copied on either side are pasted on the other: A's
// desktop clipboard held by a program offering them as a file list, pasted
// by B's paste command; B's clipboard likewise, pasted by a program asking
// A's clipboard for its file list. Each lands byte-exact in a fresh folder
// below the receiving user's incoming folder, and both services trace it.
TEST_F(two_machines_test, clipboard_files_copied_on_either_side_are_pasted_on_the_other) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::string run = std::to_string(::getpid());
  // The desktop's opener on each machine notes what it was asked to open.
  for (machine_t* m : {&s.a, &s.b}) {
    const std::filesystem::path opener = m->root() / "usr/bin/xdg-open";
    put_file(opener,
             "#!/bin/sh\necho \"$1\" >> '" + (m->root() / "tmp/xdg_opened.txt").string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  }
  const copied_set_t from_a =
      copied_set(s.a.root() / ("tmp/clip_" + run), "from_a_" + run, 3 * 256005 + 11);
  std::size_t at = b_output(s).size();
  std::filesystem::path on_b;
  {
    x_clipboard_owner_t owner(s.a.display(), s.a.netns_fd(),
                              platform::format_uri_list(from_a.paths), true);
    ASSERT_TRUE(owner.owning());
    on_b = b_pastes(s, at, 60000);
    ASSERT_FALSE(on_b.empty()) << "A's owner served " << owner.served() << session_report(s);
  }
  EXPECT_EQ(on_b.parent_path().filename(), "incoming") << on_b;
  EXPECT_EQ(on_b.string().rfind(s.b.root().string(), 0), 0u) << on_b;
  expect_pasted(from_a, on_b);

  const copied_set_t from_b =
      copied_set(s.b.root() / ("tmp/clip_" + run), "from_b_" + run, 2 * 256005);
  {
    x_clipboard_owner_t owner(s.b.display(), s.b.netns_fd(),
                              platform::format_uri_list(from_b.paths), true);
    ASSERT_TRUE(owner.owning());
    // A program on A pastes: it asks A's clipboard for the files and gets an
    // empty list once B's offer is there, which starts the fetch.
    std::optional<std::string> asked;
    EXPECT_TRUE(wait_until(
        [&] {
          asked = x_clipboard_convert(s.a.display(), s.a.netns_fd(), "text/uri-list", 300);
          return asked && asked->empty();
        },
        20000))
        << "B's owner served " << owner.served() << session_report(s);
  }
  // A's console user's incoming folder, as the test sees A's home.
  const std::filesystem::path a_incoming = s.a.user_data_dir() / "incoming";
  const std::string deepest = from_b.files[3].first;
  std::filesystem::path on_a;
  EXPECT_TRUE(wait_until(
      [&] {
        const std::filesystem::path found =
            find_below(a_incoming, deepest.substr(deepest.rfind('/') + 1), {});
        if (found.empty()) return false;
        on_a = found.parent_path().parent_path().parent_path();
        // Each file is made when asked for: all of them, whole.
        std::error_code failed;
        for (const auto& [name, bytes] : from_b.files) {
          if (std::filesystem::file_size(on_a / name, failed) != bytes.size() || failed) {
            return false;
          }
        }
        return true;
      },
      60000))
      << session_report(s);
  ASSERT_FALSE(on_a.empty());
  EXPECT_EQ(on_a.parent_path(), a_incoming) << on_a;
  expect_pasted(from_b, on_a);

  // Each side opened its finished folder with the desktop's opener.
  for (const auto& [m, folder] : {std::pair{&s.b, on_b}, std::pair{&s.a, on_a}}) {
    std::string opened;
    EXPECT_TRUE(wait_until(
        [&] {
          opened = read_text(m->root() / "tmp/xdg_opened.txt");
          return opened.find(folder.filename().string() + "\n") != std::string::npos;
        },
        5000))
        << m->name() << " opened: " << opened;
  }

  // Each receiving side's service traced the files' start and finish.
  for (const auto& [root, name] : {std::pair{s.b.root(), from_a.files[0].first},
                                   std::pair{s.a.root(), from_b.files[0].first}}) {
    std::string trace;
    EXPECT_TRUE(wait_until(
        [&] {
          trace = transfer_trace(root);
          return trace.find("finish\tdownload\t'" + name + "'") != std::string::npos;
        },
        5000))
        << root << " trace:\n"
        << trace;
    EXPECT_NE(trace.find("start \tdownload\t'" + name + "'"), std::string::npos) << trace;
  }
  std::filesystem::remove_all(from_a.top);
  std::filesystem::remove_all(from_b.top);
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(on_b);
}

// B's user works on A's disk through the session's file manager: browses,
// makes and renames a folder, copies a tree each way, deletes, answers a
// conflict twice and cancels a copy, each side seeing the other's progress.
TEST_F(two_machines_test, b_browses_and_copies_files_on_a_both_ways) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::filesystem::path on_a = s.a.root() / "tmp/fm_disk";
  const std::filesystem::path on_b = s.b.root() / "tmp/fm_disk";
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(on_b);
  put_file(on_a / "tree/a.txt", "A's first file\n");
  put_file(on_a / "tree/sub/b.bin", bytes_of(1 << 20, 1));
  put_file(on_a / "same.txt", "A's own text\n");
  put_file(on_b / "up/u.bin", bytes_of(700000, 2));
  put_file(on_b / "up/folder/v.txt", "from B\n");
  put_file(on_b / "up/same.txt", "B's text\n");
  std::filesystem::create_directories(on_b / "down");
  std::size_t at = b_output(s).size();

  ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + on_a.string()) << session_report(s);
  ASSERT_TRUE(b_command(s, "mkdir made"));
  EXPECT_EQ(b_wait_line(s, "fm mkdir", at), "fm mkdir 0") << session_report(s);
  ASSERT_TRUE(b_command(s, "rename made renamed"));
  EXPECT_EQ(b_wait_line(s, "fm rename", at), "fm rename 0") << session_report(s);
  EXPECT_TRUE(std::filesystem::is_directory(on_a / "renamed"));
  EXPECT_FALSE(std::filesystem::exists(on_a / "made"));

  ASSERT_TRUE(b_command(s, "cd tree"));
  EXPECT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + (on_a / "tree").string())
      << session_report(s);
  ASSERT_TRUE(b_command(s, "list"));
  EXPECT_EQ(b_wait_line(s, "fm list", at), "fm list 0 2") << session_report(s);
  std::vector<std::string> entries{b_wait_line(s, "fm entry", at), b_wait_line(s, "fm entry", at)};
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries[0].rfind("fm entry d ", 0), 0u) << entries[0];
  EXPECT_NE(entries[0].find(" sub"), std::string::npos) << entries[0];
  EXPECT_EQ(entries[1].rfind("fm entry f 15 ", 0), 0u) << entries[1];
  EXPECT_NE(entries[1].find(" a.txt"), std::string::npos) << entries[1];
  ASSERT_TRUE(b_command(s, "cd .."));
  EXPECT_FALSE(b_wait_line(s, "fm cd 0", at).empty()) << session_report(s);

  // Download: B's own job pulls from A; A's log follows it.
  ASSERT_TRUE(b_command(s, "get " + (on_b / "down").string() + " tree"));
  const std::string got = b_wait_line(s, "fm get job ", at);
  ASSERT_FALSE(got.empty()) << session_report(s);
  const std::string job = got.substr(std::string("fm get job ").size());
  EXPECT_FALSE(b_wait_line(s, "fm op " + job + " receive", at, " event 2 ", 60000).empty())
      << session_report(s);
  EXPECT_EQ(file_text(on_b / "down/tree/a.txt"), "A's first file\n");
  EXPECT_EQ(file_text(on_b / "down/tree/sub/b.bin"), bytes_of(1 << 20, 1));
  struct stat source = {};
  struct stat copy = {};
  ASSERT_EQ(::stat((on_a / "tree/sub/b.bin").c_str(), &source), 0);
  ASSERT_EQ(::stat((on_b / "down/tree/sub/b.bin").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mtim.tv_sec, source.st_mtim.tv_sec);
  EXPECT_TRUE(wait_until(
      [&] {
        return s.a.service_log().find("the peer's operation " + job + " (kind 2): event 2") !=
               std::string::npos;
      },
      10000))
      << session_report(s);

  // Upload: A's job pulls from B; B shows it under A's offset.
  ASSERT_TRUE(b_command(s, "put " + (on_b / "up").string() + " u.bin folder"));
  const std::string upload = b_wait_line(s, "fm op 100", at, " send event 2 ", 60000);
  EXPECT_FALSE(upload.empty()) << session_report(s);
  EXPECT_EQ(file_text(on_a / "u.bin"), bytes_of(700000, 2));
  EXPECT_EQ(file_text(on_a / "folder/v.txt"), "from B\n");

  // A conflict on A, answered skip and then replace.
  for (const char* answer : {"skip", "replace"}) {
    ASSERT_TRUE(b_command(s, "put " + (on_b / "up").string() + " same.txt"));
    const std::string asked = b_wait_line(s, "fm op 100", at, " ask ", 30000);
    ASSERT_FALSE(asked.empty()) << session_report(s);
    const std::string id = op_id(asked);
    const std::size_t ask = asked.find(" ask ");
    const std::string file = asked.substr(ask + 5, asked.find(' ', ask + 5) - ask - 5);
    ASSERT_TRUE(b_command(s, "decide " + id + " " + file + " " + answer));
    EXPECT_FALSE(b_wait_line(s, "fm op " + id + " ", at, " event 2 ", 30000).empty())
        << answer << session_report(s);
    EXPECT_EQ(file_text(on_a / "same.txt"),
              std::string(answer) == "skip" ? "A's own text\n" : "B's text\n");
  }

  // A copy cancelled on A while it waits for its question's answer leaves
  // A's file as it was.
  put_file(on_b / "up/same.txt", "B's newer text\n");
  ASSERT_TRUE(b_command(s, "put " + (on_b / "up").string() + " same.txt"));
  const std::string waiting = b_wait_line(s, "fm op 100", at, " ask ", 30000);
  ASSERT_FALSE(waiting.empty()) << session_report(s);
  const std::string id = op_id(waiting);
  ASSERT_TRUE(b_command(s, "cancel " + id));
  EXPECT_FALSE(b_wait_line(s, "fm op " + id + " ", at, " state 6 ", 30000).empty())
      << session_report(s);
  EXPECT_EQ(file_text(on_a / "same.txt"), "B's text\n");

  // Deleting on A, which asks first; one answer for all.
  ASSERT_TRUE(b_command(s, "delete renamed u.bin"));
  const std::string confirm = b_wait_line(s, "fm op 100", at, " delete event 9 ", 30000);
  ASSERT_FALSE(confirm.empty()) << session_report(s);
  const std::string delete_job = op_id(confirm);
  ASSERT_TRUE(b_command(s, "decide " + delete_job + " delete all"));
  EXPECT_FALSE(b_wait_line(s, "fm op " + delete_job + " ", at, " delete event 7 ", 30000).empty())
      << session_report(s);
  EXPECT_FALSE(std::filesystem::exists(on_a / "renamed"));
  EXPECT_FALSE(std::filesystem::exists(on_a / "u.bin"));
  EXPECT_TRUE(std::filesystem::exists(on_a / "tree/a.txt"));
  EXPECT_EQ(b_output(s).find("Command refused"), std::string::npos) << session_report(s);
}

// `diff -r` of two trees: empty when they are equal, else what differs.
std::string tree_difference(const std::filesystem::path& one, const std::filesystem::path& two) {
  const std::string diff = find_program("diff");
  if (diff.empty()) return "diff is not installed (Debian package diffutils)";
  spawn_t spec;
  spec.argv = {diff, "-r", "--no-dereference", one.string(), two.string()};
  spec.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  const command_result_t result = run_command(spec, "", 120000);
  return result.code() == 0 ? std::string() : "diff -r: " + result.out;
}

// Linux names the copies keep as they are: a backslash is a character of
// a name there, never a separator. A tree of such names with spaces,
// UTF-8, an empty folder, an empty file and a large one goes from A to B
// and back to A through B's file manager, equal each time.
TEST_F(two_machines_test, a_tree_of_every_linux_name_copies_both_ways_equal) {
  KV_NEED_SESSION();
  world_t& s = w();
  const std::filesystem::path on_a = s.a.root() / "tmp/fm_names";
  const std::filesystem::path on_b = s.b.root() / "tmp/fm_names";
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(on_b);
  const std::filesystem::path tree = on_a / "tree";
  constexpr std::size_t big = 200u << 20;
  put_file(tree / "back\\slash.txt", "one backslash\n");
  put_file(tree / "dir\\with\\backslashes/in\\side.txt", "two deep\n");
  put_file(tree / "with space/a file with spaces.txt", "spaces\n");
  // "ünïcødé ✓/ファイル.txt"
  put_file(tree / ("\xC3\xBC"
                   "n"
                   "\xC3\xAF"
                   "c"
                   "\xC3\xB8"
                   "d"
                   "\xC3\xA9 \xE2\x9C\x93/"
                   "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt"),
           "UTF-8\n");
  put_file(tree / "zero.bin", "");
  put_file(tree / "big.bin", bytes_of(big, 7));
  std::filesystem::create_directories(tree / "empty folder");
  std::filesystem::create_directories(on_b / "down");
  std::filesystem::create_directories(on_a / "back");
  std::size_t at = b_output(s).size();

  ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + on_a.string()) << session_report(s);
  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(b_command(s, "get " + (on_b / "down").string() + " tree"));
  const std::string got = b_wait_line(s, "fm get job ", at);
  ASSERT_FALSE(got.empty()) << session_report(s);
  const std::string job = got.substr(std::string("fm get job ").size());
  const std::string down = b_wait_line(s, "fm op " + job + " receive", at, " event 2 ", 120000);
  const double down_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_NE(down.find(" failed 0 "), std::string::npos) << down << session_report(s);
  EXPECT_EQ(tree_difference(tree, on_b / "down/tree"), "");

  ASSERT_TRUE(b_command(s, "cd " + (on_a / "back").string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + (on_a / "back").string())
      << session_report(s);
  began = std::chrono::steady_clock::now();
  ASSERT_TRUE(b_command(s, "put " + (on_b / "down").string() + " tree"));
  const std::string up = b_wait_line(s, "fm op 100", at, " send event 2 ", 120000);
  const double up_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_NE(up.find(" failed 0 "), std::string::npos) << up << session_report(s);
  EXPECT_EQ(tree_difference(tree, on_a / "back/tree"), "");
  std::printf("[ figures ] a tree of %zu MiB: A to B %.1f s, B to A %.1f s\n", big >> 20, down_s,
              up_s);
  // B browses into a folder whose name holds backslashes.
  const std::filesystem::path inner = tree / "dir\\with\\backslashes";
  ASSERT_TRUE(b_command(s, "cd " + inner.string()));
  EXPECT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + inner.string()) << session_report(s);
  ASSERT_TRUE(b_command(s, "list"));
  EXPECT_EQ(b_wait_line(s, "fm list", at), "fm list 0 1") << session_report(s);
  EXPECT_NE(b_wait_line(s, "fm entry", at).find(" in\\side.txt"), std::string::npos)
      << session_report(s);
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(on_b);
}

}  // namespace
}  // namespace e2e
