#include "base/wire/config_packet.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/crypto/digest.h"
#include "base/crypto/private_key.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/inflate_stream.h"

namespace tqnet {

namespace {

const char k_logger_name[] = "tqnet.config";

// Inflation goes in steps of this size until a step leaves room.
constexpr uint32_t inflate_step = 16384;
// Ranges shorter than this are left to insertion sort.
constexpr std::ptrdiff_t insertion_limit = 16;
// Above this length the pivot is the median of three medians.
constexpr std::ptrdiff_t ninther_limit = 40;

using entry_ptr_t = config_entry_t*;

bool key_less(const config_entry_t& a, const config_entry_t& b) {
  return std::strcmp(a.key.c_str(), b.key.c_str()) < 0;
}

// Leaves the median of the three at b.
void median_of_three(entry_ptr_t a, entry_ptr_t b, entry_ptr_t c) {
  using std::swap;
  if (key_less(*b, *a)) swap(*a, *b);
  if (key_less(*c, *b)) {
    swap(*b, *c);
    if (key_less(*b, *a)) swap(*a, *b);
  }
}

// The pivot guess, left at the middle of [first, last): the median of the
// first, middle and last entry; above 40 entries the median of three such
// medians around them, a step of one eighth of the range apart.
entry_ptr_t guess_median(entry_ptr_t first, entry_ptr_t last) {
  const std::ptrdiff_t count = last - first;
  entry_ptr_t mid = first + count / 2;
  entry_ptr_t back = last - 1;
  if (count > ninther_limit) {
    const std::ptrdiff_t step = count / 8;
    median_of_three(first, first + step, first + 2 * step);
    median_of_three(mid - step, mid, mid + step);
    median_of_three(back - 2 * step, back - step, back);
    median_of_three(first + step, mid, back - step);
  } else {
    median_of_three(first, mid, back);
  }
  return mid;
}

void insertion_sort(entry_ptr_t first, entry_ptr_t last) {
  for (entry_ptr_t next = first + 1; next < last; ++next) {
    config_entry_t moving = std::move(*next);
    entry_ptr_t hole = next;
    while (hole != first && key_less(moving, *(hole - 1))) {
      *hole = std::move(*(hole - 1));
      --hole;
    }
    *hole = std::move(moving);
  }
}

void heap_sort(entry_ptr_t first, entry_ptr_t last) {
  std::make_heap(first, last, key_less);
  std::sort_heap(first, last, key_less);
}

// The pivot goes to the last place; scans from both ends swap the pairs
// that are out of place; the pivot then moves to the returned place, with
// nothing greater before it and nothing less after it.
entry_ptr_t partition(entry_ptr_t first, entry_ptr_t last) {
  using std::swap;
  entry_ptr_t back = last - 1;
  swap(*back, *guess_median(first, last));
  const config_entry_t& pivot = *back;
  entry_ptr_t low = first;
  entry_ptr_t high = back - 1;
  for (;;) {
    while (low <= high && key_less(*low, pivot)) ++low;
    while (low <= high && key_less(pivot, *high)) --high;
    if (low >= high) break;
    swap(*low, *high);
    ++low;
    --high;
  }
  swap(*low, *back);
  return low;
}

// Each partition spends one level of the depth budget; a range that finds
// the budget spent is heap sorted.
void intro_sort(entry_ptr_t first, entry_ptr_t last, uint32_t depth_left) {
  while (last - first >= insertion_limit) {
    if (depth_left == 0) {
      heap_sort(first, last);
      return;
    }
    --depth_left;
    entry_ptr_t split = partition(first, last);
    // The smaller side recursively, the larger one in this loop: the stack
    // stays logarithmic.
    if (split - first < last - split) {
      intro_sort(first, split, depth_left);
      first = split + 1;
    } else {
      intro_sort(split + 1, last, depth_left);
      last = split;
    }
  }
  if (last - first > 1) insertion_sort(first, last);
}

uint32_t floor_log2(uint32_t n) {
  uint32_t log = 0;
  while (n > 1) {
    n >>= 1;
    ++log;
  }
  return log;
}

// Fields 1 to 5 of a section and its entries; whatever follows the entries
// is read by the caller.
bool read_section_head(base::prot::data_reader_t& reader, config_section_t& section) {
  uint32_t entry_count = 0;
  reader.read_u32(section.flags);
  reader.read_u32(section.id);
  reader.read_u32(section.state);
  reader.read_u16(section.substate);
  reader.read_u32(entry_count);
  // The count is not trusted: entries are appended one by one as the bytes
  // hold them, never reserved ahead.
  for (uint32_t i = 0; i < entry_count && !reader.failed(); ++i) {
    config_entry_t entry;
    reader.read_i16(entry.location_code);
    reader.read_u16(entry.priority);
    reader.read_string(entry.key);
    reader.read_string(entry.value);
    if (reader.failed()) break;
    section.entries.append(std::move(entry));
  }
  return !reader.failed();
}

}  // namespace

config_packet_t::config_packet_t() : packet_t(header_word) {}

config_packet_t::config_packet_t(base::prot::data_reader_t& reader) : packet_t(header_word) {
  uint8_t revision_read = 0;
  reader.read_u8(revision_read);
  reader.read_u32(request_id);
  result.read_tqnet_code(reader);
  if (reader.failed() || !result_is_success(result)) return;
  reader.read_u32(flags);
  if (reader.failed() || revision_read != revision()) return;
  if ((flags & flag_compressed) != 0) {
    read_compressed(reader);
  } else {
    read_sections(reader);
  }
}

base::auto_acquire_t<config_packet_t> config_packet_t::from_stream(
    base::prot::data_reader_t& reader) {
  return base::auto_acquire_t<config_packet_t>(new config_packet_t(reader));
}

void config_packet_t::read_compressed(base::prot::data_reader_t& reader) {
  uint32_t length = 0;
  reader.read_u32(length);
  if (reader.failed()) return;
  if (length > reader.remaining()) {
    reader.overrun();
    return;
  }
  base::byte_buffer_t input(length);
  if (length != 0) input.append(reader.current(), length);
  reader.seek(reader.position() + length);

  base::byte_buffer_t inflated;
  base::inflate_stream_t stream(input);
  try {
    for (;;) {
      uint8_t* space = inflated.prepare(inflate_step);
      if (space == nullptr) return;
      stream.read(space, inflate_step);
      inflated.commit(inflate_step - stream.output_left());
      if (inflated.size() > max_inflated_size) {
        base::logger_t(k_logger_name)
            .error("A compressed configuration inflates beyond %u bytes; it is dropped.",
                   max_inflated_size);
        reader.overrun();  // the registry drops the packet
        return;
      }
      if (stream.output_left() != 0) break;
    }
  } catch (const base::inflate_exception_t&) {
    // Logged by the stream; what was inflated before the damage is read.
  }
  base::prot::data_reader_be_t inner(inflated);
  read_sections(inner);
}

// A section cut short (a truncated packet, a stored copy cut on disk) is
// dropped whole, and so is every section after it: a signed section read in
// part is never installed, and the sections read before it stay.
void config_packet_t::read_sections(base::prot::data_reader_t& reader) {
  uint32_t section_count = 0;
  reader.read_u32(section_count);
  for (uint32_t i = 0; i < section_count && !reader.failed(); ++i) {
    config_section_t section;
    if (!read_section_head(reader, section)) break;
    sort_entries(section.entries);
    if (section.is_signed()) {
      reader.read_u8(section.scheme);
      reader.read_u8(section.digest_algorithm);
      reader.read_blob(section.signature);
      if (reader.failed()) break;
    }
    sections.append(std::move(section));
  }
}

void config_packet_t::write_fields(base::prot::data_writer_t& writer) const {
  write_revision(writer);
  writer.write_u32(request_id);
  result.write_tqnet_code(writer);
  if (!result_is_success(result)) return;
  writer.write_u32(flags & ~flag_compressed);
  writer.write_u32(sections.count());
  for (const config_section_t& section : sections) {
    writer.write_u32(section.flags);
    writer.write_u32(section.id);
    writer.write_u32(section.state);
    writer.write_u16(section.substate);
    writer.write_u32(section.entries.count());
    for (const config_entry_t& entry : section.entries) {
      writer.write_i16(entry.location_code);
      writer.write_u16(entry.priority);
      writer.write_string(entry.key);
      writer.write_string(entry.value);
    }
    if (section.is_signed()) {
      writer.write_u8(section.scheme);
      writer.write_u8(section.digest_algorithm);
      writer.write_blob(section.signature);
    }
  }
}

void config_packet_t::sort_entries(config_entry_list_t& entries) {
  const uint32_t count = entries.count();
  if (count < 2) return;
  intro_sort(entries.data(), entries.data() + count, 2 * floor_log2(count));
}

bool config_packet_t::verify_section(const config_section_t& section,
                                     const base::private_key_t& key) {
  if (!section.is_signed()) return false;
  if (section.digest_algorithm != 0) {
    base::logger_t(k_logger_name)
        .error("Section %u is signed with the unsupported digest algorithm %u.", section.id,
               static_cast<unsigned>(section.digest_algorithm));
    return false;
  }
  if (key.pkey() == nullptr || !section.signature.is_valid()) return false;
  // Equal keys would leave the signed order to the sort: refused.
  for (uint32_t i = 1; i < section.entries.count(); ++i) {
    if (!key_less(section.entries[i - 1], section.entries[i])) {
      base::logger_t(k_logger_name)
          .error("Section %u holds a key twice or out of order; it does not verify.", section.id);
      return false;
    }
  }

  base::digest_t content(base::digest_t::algorithm_sha256);
  for (const config_entry_t& entry : section.entries) {
    content.update(entry.key.c_str(), entry.key.length());
    content.update(entry.value.c_str(), entry.value.length());
  }
  const base::auto_blob_t digest = content.final();
  if (digest.size() != 32) return false;

  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return false;
  int verified = 0;
  if (EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key.pkey()) == 1 &&
      EVP_DigestVerifyUpdate(context, digest.data(), digest.size()) == 1) {
    verified = EVP_DigestVerifyFinal(context, section.signature.data(), section.signature.size());
  }
  EVP_MD_CTX_free(context);
  return verified == 1;
}

}  // namespace tqnet
