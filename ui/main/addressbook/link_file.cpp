/*
 * Writes and reads link files, small XML property lists holding a client id and a session type.
 * Reading goes from parse_link_file through parse_plist to cursor_t, which steps over the bytes
 * and understands just the flat subset needed here; anything else gives no result. Writing goes
 * from create_link_file, which picks a free name from link_file_name, to the text built by
 * plist_text. Failures come back as empty optionals or as an error text in the result, not as
 * exceptions of this code's own.
 */
#include "ui/main/addressbook/link_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "ui/main/addressbook/roster_objects.h"

namespace ui {

namespace {

// Goes over the input once, so the & of an entity just written isn't escaped again. Quotes can
// stay, since the text goes between tags and not into attributes.
void escape_into(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

// A cursor over the bytes with the few steps the reader needs.
class cursor_t {
 public:
  // Keeps a view, not a copy: the bytes must outlive the cursor.
  explicit cursor_t(std::string_view text) : text_(text) {}
  bool done() const { return at_ >= text_.size(); }
  void skip_space() {
    while (!done() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // substr throws for a start beyond the end. Each step of this class leaves at_ at the size at
  // most, and a new one has to do the same.
  bool starts(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
  bool take(std::string_view prefix) {
    if (!starts(prefix)) return false;
    at_ += prefix.size();
    return true;
  }
  // Past the next `end`; false when there is none.
  bool skip_past(std::string_view end) {
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    return true;
  }
  // Prolog parts, comments and white space.
  bool skip_misc() {
    // Each round consumes a whole part, so the loop ends. A part without its end gives false. A
    // doctype is taken to end at the first ">", so declarations nested in it aren't understood.
    for (;;) {
      skip_space();
      if (starts("<?")) {
        if (!skip_past("?>")) return false;
      } else if (starts("<!--")) {
        if (!skip_past("-->")) return false;
      } else if (starts("<!DOCTYPE")) {
        if (!skip_past(">")) return false;
      } else {
        return true;
      }
    }
  }
  // "<name" with attributes up to ">" (no "/>").
  bool open_tag(std::string_view name) {
    // A failed match puts the cursor back, which lets parse_plist try one tag after another at the
    // same spot.
    const std::size_t start = at_;
    if (!take("<") || !take(name)) return fail(start);
    // The name must end here, or "key" would also match a tag named "keys".
    if (done() || (text_[at_] != '>' && text_[at_] != ' ' && text_[at_] != '\t' &&
                   text_[at_] != '\n' && text_[at_] != '\r')) {
      return fail(start);
    }
    // For <plist version="1.0"> the name ends at 6, ">" is found at 20 and the cursor moves to 21.
    // With no attributes end equals at_, and the test for "/" is skipped.
    const std::size_t end = text_.find('>', at_);
    if (end == std::string_view::npos || (end > at_ && text_[end - 1] == '/')) return fail(start);
    at_ = end + 1;
    return true;
  }
  bool close_tag(std::string_view name) {
    const std::size_t start = at_;
    if (!take("</") || !take(name)) return fail(start);
    skip_space();
    if (!take(">")) return fail(start);
    return true;
  }
  // Character data up to the next "<", entities decoded.
  bool text(std::string& out) {
    // Stops before "<" without consuming it. Running out of bytes also returns true; the close_tag
    // that callers try next then fails.
    out.clear();
    while (!done() && text_[at_] != '<') {
      if (text_[at_] != '&') {
        out += text_[at_++];
        continue;
      }
      const std::size_t end = text_.find(';', at_);
      // From & to ; may be 10 bytes at most, so a stray & doesn't swallow text up to some distant
      // semicolon.
      if (end == std::string_view::npos || end - at_ > 10) return false;
      const std::string_view entity = text_.substr(at_ + 1, end - at_ - 1);
      at_ = end + 1;
      if (entity == "amp") {
        out += '&';
      } else if (entity == "lt") {
        out += '<';
      } else if (entity == "gt") {
        out += '>';
      } else if (entity == "quot") {
        out += '"';
      } else if (entity == "apos") {
        out += '\'';
      } else if (entity.size() > 1 && entity[0] == '#') {
        const bool hex = entity[1] == 'x';
        unsigned value = 0;
        // from_chars takes no "x" prefix, so it is stepped over by hand. For "#x41" the digits
        // "41" are read in base 16, giving 65, the letter A.
        const char* first = entity.data() + (hex ? 2 : 1);
        const char* last = entity.data() + entity.size();
        const auto parsed = std::from_chars(first, last, value, hex ? 16 : 10);
        // Plain characters only: a control or wider one is no address.
        if (parsed.ec != std::errc() || parsed.ptr != last || first == last || value < 0x20 ||
            value > 0x7e) {
          return false;
        }
        out += static_cast<char>(value);
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  bool fail(std::size_t start) {
    at_ = start;
    return false;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

// Exact, case-sensitive names. Zero means an unknown type, which parse_link_file refuses.
int session_type_of(std::string_view type) {
  if (type == "deskrt") return 125;
  if (type == "files") return 10;
  if (type == "tunnel") return 200;
  return 0;
}

// Digits only, without sign or blanks. The largest 32-bit value, 4294967295, has 10 digits, so
// longer text is refused unread, and 4294967296 fails as out of range. Zero isn't accepted as an
// id.
std::optional<std::uint32_t> client_id_of(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint32_t value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || value == 0)
    return std::nullopt;
  return value;
}

QString error_text(int error) {
  return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

}  // namespace

std::string plist_text(const std::vector<std::pair<std::string, std::string>>& strings) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& [key, value] : strings) {
    out += "\t<key>";
    escape_into(out, key);
    out += "</key>\n\t<string>";
    escape_into(out, value);
    out += "</string>\n";
  }
  out += "</dict>\n</plist>\n";
  return out;
}

// Accepts one flat dict of strings and integers. Pairs keep the file's order, and repeated keys
// are all kept. The size limit is checked before any parsing.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_plist(
    std::string_view bytes) {
  if (bytes.size() > link_file_limit) return std::nullopt;
  cursor_t in(bytes);
  if (!in.skip_misc() || !in.open_tag("plist")) return std::nullopt;
  in.skip_space();
  if (!in.open_tag("dict")) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> values;
  for (;;) {
    if (!in.skip_misc()) return std::nullopt;
    // Tried first in each round; when it fails the cursor is back where the next key is expected.
    if (in.close_tag("dict")) break;
    std::string key, value;
    if (!in.open_tag("key") || !in.text(key) || !in.close_tag("key")) return std::nullopt;
    if (!in.skip_misc()) return std::nullopt;
    // Strings, and whole numbers read as their text.
    if (in.take("<string/>")) {
      value.clear();
    } else if (in.open_tag("string")) {
      if (!in.text(value) || !in.close_tag("string")) return std::nullopt;
    } else if (in.open_tag("integer")) {
      if (!in.text(value) || !in.close_tag("integer")) return std::nullopt;
    } else {
      return std::nullopt;
    }
    values.emplace_back(std::move(key), std::move(value));
  }
  in.skip_space();
  // After the plist just white space, comments and prolog parts may follow; other trailing bytes
  // refuse the file.
  if (!in.close_tag("plist") || !in.skip_misc() || !in.done()) return std::nullopt;
  return values;
}

std::optional<link_file_t> parse_link_file(std::string_view bytes) {
  const auto values = parse_plist(bytes);
  if (!values) return std::nullopt;
  const std::string* id = nullptr;
  const std::string* type = nullptr;
  for (const auto& [key, value] : *values) {
    // The last of several equal keys counts, and other keys are ignored. The pointers lead into
    // values, which stays unchanged until they have been read.
    if (key == "id") id = &value;
    if (key == "type") type = &value;
  }
  if (id == nullptr || type == nullptr) return std::nullopt;
  link_file_t file;
  file.session_type = session_type_of(*type);
  const std::optional<std::uint32_t> client_id = client_id_of(*id);
  if (file.session_type == 0 || !client_id) return std::nullopt;
  file.client_id = *client_id;
  file.type = *type;
  return file;
}

std::string link_file_text(std::uint32_t client_id) {
  return plist_text({{"id", std::to_string(client_id)}, {"type", "deskrt"}});
}

// "..ann:home@work" is cut to "..ann:home", becomes "..ann.home", loses its leading dots and ends
// as "ann.home" plus the extension. Colons are replaced before the dots are stripped, so that ":x"
// doesn't end up as a hidden ".x".
QString link_file_name(const QString& display_name, std::uint32_t client_id) {
  QString name = display_name;
  const qsizetype at = name.indexOf(QLatin1Char('@'));
  if (at >= 0) name.truncate(at);
  name.replace(QLatin1Char(':'), QLatin1Char('.'));
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.replace(QChar(u'\0'), QLatin1Char('_'));
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  if (name.size() > link_name_limit) {
    name.truncate(link_name_limit);
    // Half a surrogate pair would not be valid UTF-8.
    if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
  }
  // "@work" leaves nothing before the @, so the client id's digits serve as the name.
  if (name.trimmed().isEmpty()) name = QString::number(client_id);
  return name + QLatin1Char('.') + QLatin1String(link_file_extension);
}

link_file_result_t create_link_file(const QString& folder, const QString& display_name,
                                    std::uint32_t client_id) {
  link_file_result_t result;
  const QDir dir(folder);
  const QString base = link_file_name(display_name, client_id);
  // The base name without the extension and its dot, for the numbered names below.
  const QString stem =
      base.left(base.size() - qsizetype(std::string_view(link_file_extension).size()) - 1);
  const std::string text = link_file_text(client_id);
  // The first try uses the plain name, later ones add " 2" to " 100" before the extension.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const QString name = attempt == 1 ? base
                                      : QStringLiteral("%1 %2.%3")
                                            .arg(stem)
                                            .arg(attempt)
                                            .arg(QLatin1String(link_file_extension));
    const QString path = dir.absoluteFilePath(name);
    // One component: the file's folder is the folder asked for.
    if (QFileInfo(path).absolutePath() != QFileInfo(dir.absolutePath()).absoluteFilePath()) {
      result.error = QStringLiteral("The file name leaves the folder");
      return result;
    }
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      result.error = error_text(errno);
      return result;
    }
    std::size_t written = 0;
    int failure = 0;
    while (written < text.size()) {
      // write may take fewer bytes than asked, so the loop goes on from where it stopped.
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of zero bytes sets no errno, so a full disk is reported in its place.
        failure = n < 0 ? errno : ENOSPC;
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    // close comes first in the condition so that it runs after a failed write too; the write's
    // error then stays the one reported.
    if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
    // A half-written file is removed, as it would take up the name and not parse.
    if (failure != 0) {
      ::unlink(native.constData());
      result.error = error_text(failure);
      return result;
    }
    result.ok = true;
    result.file_name = name;
    result.path = path;
    return result;
  }
  result.error = QStringLiteral("No free file name");
  return result;
}

link_file_result_t create_link_file(const QString& folder, const address_data_t& item) {
  return create_link_file(folder, item.name(), item.roster_item.raw_record().client_id);
}

}  // namespace ui
