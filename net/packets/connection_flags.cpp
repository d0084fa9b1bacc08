#include "net/packets/connection_flags.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace tqnet {

base::string_t connection_flags_t::to_string() const {
  base::string_t text;
  if (bits_ & direct) text += "direct ";
  if (bits_ & scam_warning) text += "scam ";
  if (bits_ & reserved) text += "reserved ";
  for (unsigned bit = 3; bit < 8; ++bit) {
    if (bits_ & (1u << bit)) text += base::string_t::format("%u ", bit);
  }
  return text.empty() ? base::string_t("none") : text;
}

void feature_word_t::write(base::prot::data_writer_t& writer) const { writer.write_u64(word_); }

void feature_word_t::read(base::prot::data_reader_t& reader) {
  uint64_t word = word_;
  reader.read_u64(word);
  if (!reader.failed()) word_ = word;
}

}  // namespace tqnet
