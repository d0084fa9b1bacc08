/*
 * Answers address-book requests from state kept in memory: the books of each client, the entries
 * in a book and the tags on an entry. A request goes through answer(), which decodes it with a
 * wire_reader_t, lists or changes the client's books and builds the reply fields with a
 * wire_writer_t. Its exits share one lambda that logs the request and refuses one that is too
 * short or too long. Books and entries of all clients draw their ids from the one counter
 * next_id_.
 */
#include "testing/roster_server.h"

#include <algorithm>

namespace testing {
namespace {

// Decodes one entry in write_entry's field order. A new entry comes without an id, which stays 0
// until the caller assigns one, and tags are not part of this record. Short input gives zero or
// empty fields, so callers check r.ok() before they store the entry.
roster_entry_spec_t read_entry(wire_reader_t& r, bool with_id) {
  roster_entry_spec_t entry;
  if (with_id) entry.id = r.u64();
  entry.name = r.str();
  entry.client_id = r.u32();
  entry.alias = r.str();
  entry.host = r.str();
  entry.comment = r.str();
  return entry;
}

void write_entry(wire_writer_t& w, const roster_entry_spec_t& entry) {
  w.u64(entry.id)
      .str(entry.name)
      .u32(entry.client_id)
      .str(entry.alias)
      .str(entry.host)
      .str(entry.comment);
}

// The count comes from the request, so the loop also stops once a read has failed: a huge count
// with 16 bytes behind it ends after the third round. That failed round still appends a 0, so the
// list is usable only while r.ok() holds.
std::vector<std::uint64_t> read_ids(wire_reader_t& r) {
  std::vector<std::uint64_t> ids;
  const std::uint32_t n = r.u32();
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) ids.push_back(r.u64());
  return ids;
}

std::vector<std::string> read_texts(wire_reader_t& r) {
  std::vector<std::string> texts;
  const std::uint32_t n = r.u32();
  for (std::uint32_t i = 0; i < n && r.ok(); ++i) texts.push_back(r.str());
  return texts;
}

bool has_tag(const roster_entry_spec_t& entry, const std::string& tag) {
  return std::find(entry.tags.begin(), entry.tags.end(), tag) != entry.tags.end();
}

void remove_tag(roster_entry_spec_t& entry, const std::string& tag) {
  entry.tags.erase(std::remove(entry.tags.begin(), entry.tags.end(), tag), entry.tags.end());
}

// An entry must carry all the tags, and then the text must occur in one of the fields below. The
// match is a case-sensitive substring, and the client id is searched as decimal digits: "23" finds
// client 1234.
bool matches(const roster_entry_spec_t& entry, const std::string& text,
             const std::vector<std::string>& tags) {
  for (const std::string& tag : tags)
    if (!has_tag(entry, tag)) return false;
  if (text.empty()) return true;
  for (const std::string& field :
       {entry.name, entry.alias, entry.host, std::to_string(entry.client_id)})
    if (field.find(text) != std::string::npos) return true;
  return false;
}

// Per-entry outcomes: {u32 count, {u64 id, u8 code, str message}...}.
struct results_t {
  wire_writer_t body;
  std::uint32_t count = 0;
  void add(std::uint64_t id, std::uint8_t code, const std::string& message) {
    body.u64(id).u8(code).str(message);
    ++count;
  }
  // The count goes ahead of the records but is known only at the end, so the records gather in
  // body first. This empties body while count stays, so call it once.
  bytes_t take() { return wire_writer_t().u32(count).raw(body.take()).take(); }
};

}  // namespace

// The pointer leads into the map and holds until this very book is erased; adding or erasing other
// books does not move it.
roster_book_spec_t* roster_server_t::find_book(std::uint32_t client, std::uint64_t id) {
  auto books = clients_.find(client);
  if (books == clients_.end()) return nullptr;
  auto book = books->second.find(id);
  return book == books->second.end() ? nullptr : &book->second;
}

std::vector<roster_book_spec_t> roster_server_t::books(std::uint32_t client) const {
  std::vector<roster_book_spec_t> out;
  auto books = clients_.find(client);
  if (books == clients_.end()) return out;
  for (const auto& [id, book] : books->second) out.push_back(book);
  return out;
}

// Types 1 to 4 deal with whole books and return from the first switch; the others name a book
// first and work on its entries. Books change only after r.ok() is checked, so a request cut short
// alters none. The result is empty unless code ends as code_ok.
bytes_t roster_server_t::answer(std::uint32_t client, std::uint32_t link, const bytes_t& request,
                                std::uint8_t& code) {
  // {type, revision, u32 id, u8 request type, u64 reserved, fields}
  wire_reader_t r(request, 6);
  const std::uint8_t type = static_cast<std::uint8_t>(r.u8());
  r.u64();
  roster_request_record_t record{client, link, type, 0};
  // The default for paths that leave early, such as an unknown type or a wrong revision byte.
  code = code_bad_request;
  wire_writer_t w;
  // Logging comes first, so refused requests are recorded too. Leftover bytes count as an error
  // just like missing ones and override the code a case has set.
  auto finish = [&](std::uint64_t roster_id, const bytes_t& rest) {
    record.roster_id = roster_id;
    requests_.push_back(record);
    if (!r.ok() || r.left() != 0) {
      code = code_bad_request;
      return bytes_t();
    }
    if (code != code_ok) return bytes_t();
    return wire_writer_t().u8(type).u64(roster_id).raw(rest).take();
  };
  // Creates an empty set of books for a client seen for the first time, so its list request gets a
  // count of 0, not an error.
  books_t& books = clients_[client];
  // The revision byte ahead of entry records must be 1.
  auto item_revision = [&] { return r.u8() == 1; };

  switch (type) {
    case 1: {
      w.u32(static_cast<std::uint32_t>(books.size()));
      for (const auto& [id, book] : books) w.u64(id).str(book.name).u16(book.flags);
      code = code_ok;
      return finish(0, w.take());
    }
    case 2: {
      roster_book_spec_t book;
      book.name = r.str();
      if (!r.ok()) return finish(0, {});
      // Taken only after the name was read, so a short request uses up no id.
      book.id = next_id_++;
      books[book.id] = book;
      code = code_ok;
      return finish(0, w.u64(book.id).take());
    }
    case 3:
    case 4: {
      const std::uint64_t id = r.u64();
      // Read even when the book is unknown; otherwise its bytes would be left over and turn
      // code_unknown into code_bad_request.
      const std::string name = type == 4 ? r.str() : std::string();
      roster_book_spec_t* book = find_book(client, id);
      code = book ? code_ok : code_unknown;
      if (book && r.ok()) {
        if (type == 3)
          books.erase(id);
        else
          book->name = name;
      }
      return finish(id, {});
    }
    default:
      break;
  }

  if (type == 5 || type == 6 || type == 8 || type == 14) {
    if (!item_revision()) return finish(0, {});
  }
  const std::uint64_t roster_id = r.u64();
  std::uint64_t second_id = 0;
  if (type == 16) second_id = r.u64();
  roster_book_spec_t* book = find_book(client, roster_id);
  // Type 16 moves entries to a second book. An unknown target fails the request here, before an
  // entry has left its book, so the move below can use find_book's result unchecked.
  if (type == 16 && find_book(client, second_id) == nullptr) book = nullptr;
  // Read the whole request before deciding, so a short one is refused.
  switch (type) {
    case 5: {
      const std::uint32_t flags = r.u32();
      r.u8();
      const std::string text = r.str();
      const std::vector<std::string> tags = read_texts(r);
      // Flag 2 announces two more bytes; they are skipped so that offset and count are read from
      // the right place.
      if (flags & 2) r.u8(), r.u8();
      const std::uint32_t offset = r.u32();
      const std::uint32_t count = r.u32();
      if (!book) break;
      std::vector<const roster_entry_spec_t*> found;
      for (const roster_entry_spec_t& entry : book->entries)
        if (matches(entry, text, tags)) found.push_back(&entry);
      const std::uint32_t list_flags = (flags & 4) ? 4 : 0;
      // Both ends are clamped to the matches: with 7 found, offset 5 and count 10 give 5 to 7, so
      // two entries go out beside the total of 7. Offset 9 gives an empty page.
      const std::size_t begin = std::min<std::size_t>(offset, found.size());
      const std::size_t end = std::min<std::size_t>(found.size(), begin + count);
      w.u8(1).u32(list_flags).u32(static_cast<std::uint32_t>(found.size()));
      w.u32(static_cast<std::uint32_t>(end - begin));
      for (std::size_t i = begin; i < end; ++i) {
        write_entry(w, *found[i]);
        if (list_flags & 4) {
          w.u32(static_cast<std::uint32_t>(found[i]->tags.size()));
          for (const std::string& tag : found[i]->tags) w.str(tag);
        }
      }
      code = code_ok;
      break;
    }
    case 6: {
      roster_entry_spec_t entry = read_entry(r, false);
      if (!book || !r.ok()) break;
      entry.id = next_id_++;
      book->entries.push_back(entry);
      w.u64(entry.id);
      code = code_ok;
      break;
    }
    case 7:
    case 8:
    case 9:
    case 10: {
      roster_entry_spec_t changed;
      std::uint64_t item_id = 0;
      std::string tag;
      if (type == 8) {
        changed = read_entry(r, true);
        item_id = changed.id;
      } else {
        item_id = r.u64();
        if (type != 7) tag = r.str();
      }
      if (!book || !r.ok()) break;
      auto entry = std::find_if(book->entries.begin(), book->entries.end(),
                                [&](const roster_entry_spec_t& e) { return e.id == item_id; });
      if (entry == book->entries.end()) {
        code = code_unknown;
        break;
      }
      if (type == 7) {
        book->entries.erase(entry);
      } else if (type == 8) {
        // The request's entry has no tags, so the old ones are carried over; without this each
        // edit would strip them.
        changed.tags = entry->tags;
        *entry = changed;
      } else if (type == 9) {
        if (!has_tag(*entry, tag)) entry->tags.push_back(tag);
      } else {
        remove_tag(*entry, tag);
      }
      code = code_ok;
      break;
    }
    case 11: {
      const std::uint64_t value = r.u64();
      if (!book) break;
      // Tags are listed in order of first use with the number of entries using them: entries
      // tagged {a, b} and {b} give a 1, b 2.
      std::vector<std::pair<std::string, std::uint32_t>> tags;
      for (const roster_entry_spec_t& entry : book->entries) {
        for (const std::string& tag : entry.tags) {
          auto known =
              std::find_if(tags.begin(), tags.end(), [&](const auto& t) { return t.first == tag; });
          if (known == tags.end())
            tags.push_back({tag, 1});
          else
            ++known->second;
        }
      }
      w.u32(static_cast<std::uint32_t>(tags.size()));
      for (const auto& [name, uses] : tags) w.str(name).u32(uses);
      w.u64(value);
      code = code_ok;
      break;
    }
    case 12:
    case 13: {
      const std::string tag = r.str();
      const std::string renamed = type == 13 ? r.str() : std::string();
      if (!book || !r.ok()) break;
      for (roster_entry_spec_t& entry : book->entries) {
        if (!has_tag(entry, tag)) continue;
        remove_tag(entry, tag);
        // Renaming to a tag the entry already has merges the two instead of storing it twice.
        if (type == 13 && !has_tag(entry, renamed)) entry.tags.push_back(renamed);
      }
      code = code_ok;
      break;
    }
    case 14: {
      std::vector<roster_entry_spec_t> added;
      const std::uint32_t n = r.u32();
      // The whole batch is decoded before an id is assigned, so one cut short adds nothing.
      for (std::uint32_t i = 0; i < n && r.ok(); ++i) added.push_back(read_entry(r, false));
      if (!book || !r.ok()) break;
      results_t results;
      for (roster_entry_spec_t& entry : added) {
        entry.id = next_id_++;
        book->entries.push_back(entry);
        results.add(entry.id, code_ok, "");
      }
      w.raw(results.take());
      code = code_ok;
      break;
    }
    case 15:
    case 16:
    case 17:
    case 18:
    case 20: {
      const std::vector<std::uint64_t> ids = read_ids(r);
      std::vector<std::string> tags;
      std::string from, to;
      if (type == 17 || type == 18) tags = read_texts(r);
      if (type == 20) from = r.str(), to = r.str();
      if (!book || !r.ok()) break;
      results_t results;
      // Each id gets its own result and the reply's code stays code_ok even if none is known. An
      // id listed twice in type 15 is erased once, then reported as unknown.
      for (const std::uint64_t id : ids) {
        auto entry = std::find_if(book->entries.begin(), book->entries.end(),
                                  [&](const roster_entry_spec_t& e) { return e.id == id; });
        if (entry == book->entries.end()) {
          results.add(id, code_unknown, "unknown entry");
          continue;
        }
        if (type == 15) {
          book->entries.erase(entry);
        } else if (type == 16) {
          // Copied first because erase invalidates the iterator. The entry keeps its id and tags
          // and lands at the end of the target book.
          roster_entry_spec_t moved = *entry;
          book->entries.erase(entry);
          find_book(client, second_id)->entries.push_back(moved);
        } else if (type == 17) {
          for (const std::string& tag : tags)
            if (!has_tag(*entry, tag)) entry->tags.push_back(tag);
        } else if (type == 18) {
          for (const std::string& tag : tags) remove_tag(*entry, tag);
        } else if (has_tag(*entry, from)) {
          remove_tag(*entry, from);
          if (!has_tag(*entry, to)) entry->tags.push_back(to);
        }
        results.add(id, code_ok, "");
      }
      w.raw(results.take());
      code = code_ok;
      break;
    }
    case 19: {
      const std::vector<std::string> tags = read_texts(r);
      if (!book || !r.ok()) break;
      results_t results;
      for (const std::string& tag : tags) {
        bool used = false;
        for (roster_entry_spec_t& entry : book->entries) {
          used = used || has_tag(entry, tag);
          // Kept apart from the line above, whose test stops looking once used is true; the tag
          // must still go from the remaining entries.
          remove_tag(entry, tag);
        }
        // A tag has no id, so the result carries 0 and names the tag in its message.
        results.add(0, used ? code_ok : code_unknown, tag);
      }
      w.raw(results.take());
      code = code_ok;
      break;
    }
    default:
      return finish(roster_id, {});
  }
  // Cases that find no book break without setting a code. Only a request read in full gets
  // code_unknown; a short one keeps code_bad_request.
  if (!book && r.ok()) code = code_unknown;
  return finish(roster_id, w.take());
}

}  // namespace testing
