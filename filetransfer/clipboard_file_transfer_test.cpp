// Both sides of a clipboard file transfer over a wire the test pumps: the
// copying side's list and blocks, the pasting side's folder, order and
// acknowledgements, and what ends a transfer.

#include "filetransfer/clipboard_file_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "filetransfer/clipboard_file_list.h"
#include "filetransfer/clipboard_file_receiver.h"
#include "filetransfer/clipboard_file_source.h"
#include "filetransfer/progress_item.h"

namespace app {
namespace {

using receiver_state_t = clipboard_file_receiver_t::state_t;

// One direction: every packet sent as its bytes, taken by the test.
class wire_t final : public i_packet_sink_t {
 public:
  // One packet as serialised, with the queue it was sent on. The tests tell the packet types apart
  // by the first byte.
  struct packet_t {
    std::vector<std::uint8_t> bytes;
    std::uint8_t priority;
  };
  // The same registry writes and reads the packets, so a type missing here could not make the trip
  // in either direction.
  wire_t() {
    registry_.add_factory(0x16, base::prot::make_packet_factory<clipboard_file_data_packet_t>());
    registry_.add_factory(0x17, base::prot::make_packet_factory<session_packet_17_b_t>());
    registry_.add_factory(0x19, base::prot::make_packet_factory<clipboard_file_entry_packet_t>());
  }
  // May be called from the thread that walks folders for the list, hence the lock around both
  // containers. The bytes are copied out because the buffer ends with this call.
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t channel) override {
    EXPECT_EQ(channel, default_channel);
    base::byte_buffer_t buffer;
    base::prot::data_writer_be_t writer(buffer);
    registry_.write_packet(packet, writer);
    const std::uint32_t size = buffer.size();
    const std::uint8_t* at = buffer.peek(size);
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back({std::vector<std::uint8_t>(at, at + size), queue});
    // take() empties queue_ but not this copy, so a test can go through the whole traffic after
    // the transfer.
    all_.push_back(queue_.back());
  }
  packet_statistics_t statistics() const override { return {}; }
  // Does not wait: with nothing queued it returns false and leaves `out` as it was.
  bool take(packet_t& out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
  }
  std::vector<packet_t> all() {
    std::lock_guard<std::mutex> guard(lock_);
    return all_;
  }
  // Null when the bytes hold another packet type. `any` still holds the packet while the typed
  // holder is made from it.
  template <class packet_class_t>
  base::auto_acquire_t<packet_class_t> read(const packet_t& p) {
    base::prot::data_reader_be_t reader(p.bytes.data(), static_cast<std::uint32_t>(p.bytes.size()));
    base::auto_acquire_t<tqnet::packet_t> any = registry_.read_packet(reader);
    auto* typed = dynamic_cast<packet_class_t*>(any.get());
    if (typed == nullptr) return {};
    return base::auto_acquire_t<packet_class_t>(typed);
  }

 private:
  std::mutex lock_;
  base::prot::packet_registry_t registry_;
  std::deque<packet_t> queue_;
  std::vector<packet_t> all_;
};

// Shows a progress item as "name total done". An absent item and an unreadable one get different
// texts, so a failed comparison tells which it was.
std::string item_text(const base::byte_buffer_t& bytes) {
  if (bytes.empty()) return "(none)";
  base::prot::data_reader_be_t reader(bytes.peek(bytes.size()), bytes.size());
  file_progress_item_t item;
  if (!item.read(reader)) return "(bad)";
  return std::string(item.name.c_str()) + " " + std::to_string(item.total) + " " +
         std::to_string(item.done);
}

class clipboard_transfer_test_t : public ::testing::Test {
 protected:
  // The generator is seeded with the size, so content is the same in each run, and two files of
  // equal size have equal bytes. Give files different sizes where a mix-up should show.
  std::string file_of(const std::string& name, std::size_t size) {
    const std::string path = dir_.path() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(static_cast<unsigned>(size));
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(random()));
    return path;
  }
  static std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string incoming() const { return dir_.path() + "/incoming"; }

  // What the receiver sends lands in to_source_, and the folders it opens are gathered in opened_.
  // It comes back activated but not yet pasting.
  std::unique_ptr<clipboard_file_receiver_t> receiver(std::uint64_t id) {
    auto made = std::make_unique<clipboard_file_receiver_t>(
        to_source_, id, incoming(),
        [this](const std::string& folder) { opened_.push_back(folder); });
    made->activate();
    return made;
  }

  // Hands each side what the other sent until the receiver is done (or
  // the bound passes); the blocks' percentages are kept.
  void pump(clipboard_file_source_t& source, clipboard_file_receiver_t& receiver) {
    // Without the bound a transfer that stalls would hang the test run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      bool moved = false;
      wire_t::packet_t p;
      while (to_source_.take(p)) {
        moved = true;
        // Towards the source, 0x17 of kind 2 asks for the list, 0x19 asks for a file, and 0x16 of
        // kind 2 acknowledges a block while kind 3 says the file is finished with.
        if (p.bytes[0] == 0x17) {
          auto list = to_source_.read<session_packet_17_b_t>(p);
          // A failed ASSERT leaves only pump(), not the test that called it, so the callers check
          // the receiver's state afterwards.
          ASSERT_TRUE(list);
          if (list->kind == 2) source.list_requested();
        } else if (p.bytes[0] == 0x19) {
          auto request = to_source_.read<clipboard_file_entry_packet_t>(p);
          ASSERT_TRUE(request);
          // The first value is the index in the list, the second the sink that the blocks will
          // name. The source ignores the third argument.
          source.request(request->first_value, request->second_value, -1);
        } else if (p.bytes[0] == 0x16) {
          auto answer = to_source_.read<clipboard_file_data_packet_t>(p);
          ASSERT_TRUE(answer);
          if (answer->kind == 2) source.ack(answer->value, answer->number);
          if (answer->kind == 3) source.cancel_request(answer->value);
        }
      }
      while (to_receiver_.take(p)) {
        moved = true;
        if (p.bytes[0] == 0x17) {
          auto list = to_receiver_.read<session_packet_17_b_t>(p);
          ASSERT_TRUE(list);
          if (list->kind == 3) receiver.set_list(list->entries);
        } else if (p.bytes[0] == 0x16) {
          auto block = to_receiver_.read<clipboard_file_data_packet_t>(p);
          ASSERT_TRUE(block);
          // Kind 0 carries a block and kind 1 ends a request from the source's side.
          if (block->kind == 0) {
            percents_.push_back(receiver.data(block->value, block->number, block->data));
          }
          if (block->kind == 1) receiver.end_request(block->value);
        }
      }
      // Checked after the receiver took its packets, so its last answers may still wait in
      // to_source_ on return. They are in all() nevertheless.
      const receiver_state_t state = receiver.state();
      if (state == receiver_state_t::complete || state == receiver_state_t::stopped) return;
      // The list may come from another thread, so an idle round sleeps briefly instead of
      // spinning.
      if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the transfer did not end in time";
  }

  base::test::temp_dir_t dir_;
  wire_t to_source_;
  wire_t to_receiver_;
  std::vector<std::string> opened_;
  std::vector<std::uint32_t> percents_;
};

TEST_F(clipboard_transfer_test_t,
       a_copied_selection_with_a_folder_arrives_byte_exact_in_a_fresh_folder) {
  // Three whole blocks and 17 bytes more, so the file does not end on a block boundary.
  const std::size_t big = clipboard_block_sender_t::block_size * 3 + 17;
  const std::string a = file_of("copied/a.bin", big);
  const std::string empty = file_of("copied/empty", 0);
  file_of("copied/Docs/x.txt", 5);
  file_of("copied/Docs/sub/y.bin", 300000);
  file_of("copied/Docs/.hidden", 1);
  const std::string docs = dir_.path() + "/copied/Docs";
  clipboard_file_source_t source(to_receiver_, 42, {a, docs, empty});
  std::unique_ptr<clipboard_file_receiver_t> paste = receiver(42);
  // This only queues the request for the list; the source hears of it once pump() runs.
  paste->paste();
  pump(source, *paste);
  ASSERT_EQ(paste->state(), receiver_state_t::complete);

  // One fresh folder below the incoming folder, opened once.
  const std::string folder = paste->destination();
  EXPECT_EQ(std::filesystem::path(folder).parent_path(), incoming());
  ASSERT_EQ(opened_, std::vector<std::string>{folder});
  EXPECT_EQ(content(folder + "/a.bin"), content(a));
  EXPECT_EQ(content(folder + "/empty"), "");
  for (const char* name : {"Docs/x.txt", "Docs/sub/y.bin", "Docs/.hidden"}) {
    EXPECT_EQ(content(folder + "/" + name), content(dir_.path() + "/copied/" + name)) << name;
  }
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/Docs/sub").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The pasted folders are open to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(percents_.back(), 100u);
  // Progress may stand still between blocks but must not fall, also where one file ends and the
  // next begins.
  EXPECT_TRUE(std::is_sorted(percents_.begin(), percents_.end()));

  // The list: relative names, each folder before its content; a file's
  // request names it with its size, as does the answer that it came.
  std::vector<std::string> list;
  std::vector<std::string> requests;
  std::vector<std::string> finished;
  std::set<std::uint32_t> acked_sinks;
  for (const wire_t::packet_t& p : to_receiver_.all()) {
    if (p.bytes[0] != 0x17) continue;
    auto packet = to_receiver_.read<session_packet_17_b_t>(p);
    EXPECT_EQ(p.priority, clipboard_file_source_t::list_priority);
    for (const clip_file_entry_t& e : packet->entries->value()) list.push_back(e.path.c_str());
  }
  for (const wire_t::packet_t& p : to_source_.all()) {
    if (p.bytes[0] == 0x19) {
      auto r = to_source_.read<clipboard_file_entry_packet_t>(p);
      requests.push_back(std::to_string(r->first_value) + "/" + std::to_string(r->second_value) +
                         " " + item_text(r->item));
    } else if (p.bytes[0] == 0x16) {
      auto d = to_source_.read<clipboard_file_data_packet_t>(p);
      if (d->kind == 3) finished.push_back(std::to_string(d->value) + " " + item_text(d->item));
      if (d->kind == 2) acked_sinks.insert(d->value);
    }
  }
  // a.bin, Docs, the folder sub, the three files below Docs, and empty. The order of entries
  // inside Docs depends on the directory, so only the fixed places are compared by index.
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], "a.bin");
  EXPECT_EQ(list[1], "Docs");
  EXPECT_EQ(list[6], "empty");
  const auto at = [&](const std::string& name) {
    return std::find(list.begin(), list.end(), name);
  };
  EXPECT_LT(at("Docs/sub"), at("Docs/sub/y.bin"));
  EXPECT_NE(at("Docs/.hidden"), list.end());
  // Folders are not asked for, which leaves five of the seven entries. Sinks count the requests,
  // not the entries: "empty" is entry 6 but goes to sink 4, hence "6/4".
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0], "0/0 a.bin " + std::to_string(big) + " 0");
  EXPECT_EQ(requests[4], "6/4 empty 0 0");
  ASSERT_EQ(finished.size(), 5u);
  EXPECT_EQ(finished[0], "0 a.bin " + std::to_string(big) + " 0");
  EXPECT_EQ(finished[4], "4 empty 0 0");
  // Sink 4 is here too: even the empty file has one block, and it is acknowledged.
  EXPECT_EQ(acked_sinks, (std::set<std::uint32_t>{0, 1, 2, 3, 4}));

  // Pasting again opens the folder; the next offer gets a folder of its own.
  paste->paste();
  EXPECT_EQ(opened_.size(), 2u);
  // The same file under a new offer id and the same incoming folder, so only a folder of its own
  // keeps the two pastes apart.
  clipboard_file_source_t again(to_receiver_, 43, {a});
  std::unique_ptr<clipboard_file_receiver_t> second = receiver(43);
  second->paste();
  pump(again, *second);
  ASSERT_EQ(second->state(), receiver_state_t::complete);
  EXPECT_NE(second->destination(), folder);
  EXPECT_EQ(content(second->destination() + "/a.bin"), content(a));
}

TEST_F(clipboard_transfer_test_t, the_list_walks_folders_on_its_own_thread_only) {
  const std::string one = file_of("one", 1);
  const std::string two = file_of("two", 2);
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id built_on;
  std::vector<std::string> names;
  std::mutex lock;
  // Runs on whichever thread builds the list and records which one that was. Entries are kept as
  // "name:size:flags", after the paths were made relative.
  auto keep = [&](const base::auto_acquire_t<clip_file_list_t>& built) {
    std::lock_guard<std::mutex> guard(lock);
    built_on = std::this_thread::get_id();
    names.clear();
    const base::auto_acquire_t<clip_file_list_t> sent = clipboard_file_list_t::relative(built);
    for (const clip_file_entry_t& e : sent->value()) {
      names.push_back(std::string(e.path.c_str()) + ":" + std::to_string(e.size) + ":" +
                      std::to_string(e.flags));
    }
  };
  {
    clipboard_file_list_t files({one, two, dir_.path() + "/missing"});
    files.start(keep);
    // Built before start returned, on this thread: no walk was needed.
    EXPECT_EQ(built_on, self);
    // The path that does not exist stays in the list with size 0 and no flags.
    EXPECT_EQ(names, (std::vector<std::string>{"one:1:0", "two:2:0", "missing:0:0"}));
  }
  file_of("tree/f", 3);
  // Following this link would walk the whole file system, so the test would also notice by running
  // out of time.
  ASSERT_EQ(::symlink("/", (dir_.path() + "/tree/root").c_str()), 0);
  {
    clipboard_file_list_t tree({dir_.path() + "/tree"});
    tree.start(keep);
    // At most 2000 rounds of 5 ms, about ten seconds.
    for (int i = 0; i < 2000 && tree.running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(tree.running());
  }
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_NE(built_on, self);
  // The folder itself comes first; its content follows in directory order, which is not fixed, so
  // only the rest is sorted.
  std::sort(names.begin() + 1, names.end());
  // A link inside is listed, not followed (no directory flag).
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  // The sizes of the folder and of the link are left out of the comparison; name and flags are
  // what counts.
  EXPECT_EQ(names[0].substr(0, 5), "tree:");
  EXPECT_EQ(names[1], "tree/f:3:0");
  EXPECT_EQ(names[2].substr(0, 10), "tree/root:");
  EXPECT_EQ(names[2].substr(names[2].size() - 2), ":0");
}

// A list as a peer might send it, handed to a receiver that asked.
base::auto_acquire_t<clip_file_list_t> list_of(
    std::initializer_list<std::pair<const char*, std::uint64_t>> entries, bool folders = false) {
  base::auto_acquire_t<clip_file_list_t> list(new clip_file_list_t);
  for (const auto& [name, size] : entries) {
    clip_file_entry_t entry;
    entry.path = name;
    entry.size = size;
    // The flag goes on the whole list: the entries are either all folders or all files.
    entry.flags = folders ? std::uint32_t{clip_file_entry_t::flag_directory} : 0u;
    list->value().append(entry);
  }
  return list;
}

TEST_F(clipboard_transfer_test_t, hostile_names_end_the_transfer_writing_nothing) {
  for (const char* name : {"../out", "/etc/out", "a//b", "", "a/../../out", "a/\\../../out"}) {
    // Each name is tried as a file and as a folder entry, twelve receivers in all, because both
    // kinds make something on disk.
    for (bool folder : {false, true}) {
      std::unique_ptr<clipboard_file_receiver_t> paste = receiver(7);
      paste->paste();
      paste->set_list(list_of({{name, 4}}, folder));
      EXPECT_EQ(paste->state(), receiver_state_t::stopped) << name;
      const std::string folder_made = paste->destination();
      // The paste folder itself is made even for a refused list, so it must exist and be empty.
      ASSERT_FALSE(folder_made.empty());
      EXPECT_TRUE(std::filesystem::is_empty(folder_made)) << name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/out"));
  EXPECT_FALSE(std::filesystem::exists(incoming() + "/../out"));
  EXPECT_TRUE(opened_.empty());
  // No file was asked for.
  for (const wire_t::packet_t& p : to_source_.all()) EXPECT_NE(p.bytes[0], 0x19);
}

TEST_F(clipboard_transfer_test_t, blocks_are_written_and_acknowledged_in_order_and_bounded) {
  std::unique_ptr<clipboard_file_receiver_t> paste = receiver(7);
  // A list before any paste asked for it is not taken.
  paste->set_list(list_of({{"early", 1}}));
  EXPECT_EQ(paste->state(), receiver_state_t::announced);
  paste->paste();
  paste->paste();  // asked once
  paste->set_list(list_of({{"f", 6}, {"g", 6}}));
  ASSERT_EQ(paste->state(), receiver_state_t::receiving);
  // No source takes part here: the test plays the peer and hands over the blocks itself, which
  // fixes their order.
  base::byte_buffer_t two;
  two.append("ab", 2);
  // The two files make 12 bytes, and blocks that wait for an earlier one count as received: 2 of
  // 12 is 16 percent, 4 is 33 and 6 is 50, rounded down.
  EXPECT_EQ(paste->data(0, 2, two), 16u);
  EXPECT_EQ(paste->data(0, 1, two), 33u);
  EXPECT_EQ(paste->data(5, 0, two), 33u);  // no such file: dropped
  // Block 0 releases the two waiting ones. File "f" is complete with that, and the receiver asks
  // for "g" with sink 1 before data() returns.
  EXPECT_EQ(paste->data(0, 0, two), 50u);
  EXPECT_EQ(content(paste->destination() + "/f"), "ababab");
  // Then a block too far ahead of the window ends the transfer and tells
  // the source that the file is finished with.
  EXPECT_EQ(paste->data(1, clipboard_file_sink_t::window, two), 50u);
  EXPECT_EQ(paste->state(), receiver_state_t::stopped);
  std::vector<std::string> answers;
  wire_t::packet_t p;
  while (to_source_.take(p)) {
    if (p.bytes[0] == 0x17) answers.push_back("list");
    if (p.bytes[0] == 0x19) {
      auto r = to_source_.read<clipboard_file_entry_packet_t>(p);
      answers.push_back("get " + std::to_string(r->first_value) + "/" +
                        std::to_string(r->second_value));
    }
    if (p.bytes[0] == 0x16) {
      auto d = to_source_.read<clipboard_file_data_packet_t>(p);
      EXPECT_EQ(p.priority, clipboard_file_receiver_t::answer_priority);
      // A finished file has no block number to show, so 0 is printed in its place.
      answers.push_back((d->kind == 2 ? "ack " : "done ") + std::to_string(d->value) + "/" +
                        std::to_string(d->kind == 2 ? d->number : 0));
    }
  }
  // One "list" for two pastes, and acknowledgements 0, 1, 2 for blocks that came as 2, 1, 0. "get
  // 1/1" follows "done 0/0" because files are fetched one at a time; the stray block for sink 5
  // left no trace.
  EXPECT_EQ(answers, (std::vector<std::string>{"list", "get 0/0", "ack 0/0", "ack 0/1", "ack 0/2",
                                               "done 0/0", "get 1/1", "done 1/0"}));
}

TEST_F(clipboard_transfer_test_t, percent_and_the_end_of_a_receiver) {
  {
    // Nothing but an empty file: 100 from its one block.
    std::unique_ptr<clipboard_file_receiver_t> paste = receiver(1);
    paste->paste();
    paste->set_list(list_of({{"nothing", 0}}));
    // The total is 0 here, so the percentage cannot come from a division; the finished transfer
    // has to yield 100.
    EXPECT_EQ(paste->data(0, 0, base::byte_buffer_t()), 100u);
    EXPECT_EQ(paste->state(), receiver_state_t::complete);
    EXPECT_EQ(opened_.size(), 1u);
  }
  {
    // Destroyed in the middle of a file: the source hears it is finished.
    std::unique_ptr<clipboard_file_receiver_t> paste = receiver(2);
    paste->paste();
    paste->set_list(list_of({{"half", 4}}));
    base::byte_buffer_t two;
    two.append("ab", 2);
    EXPECT_EQ(paste->data(0, 0, two), 50u);
  }
  // The receiver was destroyed at the end of the scope above, so its last word is the last packet
  // on the wire.
  std::vector<wire_t::packet_t> sent = to_source_.all();
  ASSERT_FALSE(sent.empty());
  auto last = to_source_.read<clipboard_file_data_packet_t>(sent.back());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->kind, clipboard_file_data_packet_t::kind_entry);
  EXPECT_EQ(last->transfer_id, 2u);
  // The item names the file and its full size; its last number stays 0 although two bytes came.
  EXPECT_EQ(item_text(last->item), "half 4 0");
  {
    // The source could not send: what came stays, nothing more is asked.
    std::unique_ptr<clipboard_file_receiver_t> paste = receiver(3);
    paste->paste();
    paste->set_list(list_of({{"gone", 4}, {"next", 1}}));
    paste->end_request(0);
    EXPECT_EQ(paste->state(), receiver_state_t::stopped);
    // The file was made when it was asked for, so it exists although no block ever came.
    EXPECT_TRUE(std::filesystem::exists(paste->destination() + "/gone"));
  }
  std::size_t requests = 0;
  for (const wire_t::packet_t& p : to_source_.all()) requests += p.bytes[0] == 0x19;
  // One request from each of the three receivers above, for "nothing", "half" and "gone"; "next"
  // was not asked for.
  EXPECT_EQ(requests, 3u);
}

TEST_F(clipboard_transfer_test_t, the_source_drops_requests_it_cannot_serve) {
  const std::string a = file_of("a", 3);
  file_of("d/x", 1);
  // The folder gives the lister something to walk, so the list is built on another thread and the
  // test has to wait for it below.
  clipboard_file_source_t source(to_receiver_, 9, {a, dir_.path() + "/d"});
  // Before the list, beyond it, and for a folder: nothing is sent.
  source.request(0, 0, -1);
  source.list_requested();
  wire_t::packet_t p;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!to_receiver_.take(p) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(p.bytes[0], 0x17);
  // The list holds a, d and d/x. Index 3 is thus the first one beyond its end, and index 1 is the
  // folder.
  source.request(3, 1, -1);
  source.request(1, 2, -1);
  // The list is built once: asked again, the same goes out at once.
  source.list_requested();
  // No waiting this time: a kept list is sent from within list_requested(), on this thread.
  ASSERT_TRUE(to_receiver_.take(p));
  auto again = to_receiver_.read<session_packet_17_b_t>(p);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->entries->value().size(), 3u);
  // Leaves time for a block sent by mistake to reach the wire before it is checked for silence.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(to_receiver_.take(p));
}

}  // namespace
}  // namespace app
