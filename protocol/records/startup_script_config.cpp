#include "protocol/records/startup_script_config.h"

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

void startup_script_config_t::write(base::prot::data_writer_t& writer) const {
  writer.write_bool(enabled);
  if (!enabled) return;
  writer.write_string(script);
  writer.write_bool(in_terminal);
}

bool startup_script_config_t::read(base::prot::data_reader_t& reader) {
  reader.read_bool(enabled);
  if (enabled) {
    reader.read_string(script);
    reader.read_bool(in_terminal);
  }
  return !reader.failed();
}
