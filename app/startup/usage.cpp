#include "app/startup/usage.h"

#include <array>
#include <string_view>

#include "app/entry/program_version.h"

namespace app {

namespace {

constexpr const char* modes = "Modes (one at most; without one korvane runs the frontend)";
constexpr const char* controls = "Control commands (they ask the running service)";
constexpr const char* frontend = "Frontend options";
constexpr const char* started = "Roles the program starts itself (not by hand)";
constexpr const char* environment = "Environment";

constexpr std::array<usage_line_t, 27> lines = {{
    {modes, "--frontend [<id>|<link>|<file>]",
     "the frontend: windows on a display (a session window for an id, link or "
     "file), else headless"},
    {modes, "--installer", "the install view: installs the package found beside the executable"},
    {modes, "--agent-frontend", "the frontend, unless one of this user runs already"},
    {modes, "--session-queue request-support [<text> [<e-mail>]]",
     "files a support request with the supporters' queue"},
    {modes, "--session-queue accept <id>",
     "the requester's window: agrees to the supporter of request <id>"},
    {modes, "--session-queue connect <id>", "the supporter's session to request <id>"},
    {modes, "--local-service", "the per-user service"},
    {modes, "--service", "the system-wide service (as root)"},
    {modes, "--version", "prints the version"},
    {modes, "--help, -h", "prints this text"},
    {controls, "--get-id", "prints the service's client id"},
    {controls, "--get-alias", "prints the service's alias"},
    {controls, "--get-status", "prints online or offline"},
    {controls, "--set-password", "sets the unattended-access password from stdin (root)"},
    {frontend, "--headless-connect <id>", "opens one session to the id without a window"},
    {frontend, "--password-stdin", "that session's password is the first line on stdin"},
    {frontend, "--play <file>",
     "plays a recording: in a window with the playback bar on a display, else headless"},
    {started, "--backend", "the controlled side of the console user's sessions (the service)"},
    {started, "--accept", "a frontend that takes a session the service hands over (the service)"},
    {started, "--helper-install <package> [--allow-downgrade]",
     "installs this program's package, no older one unless asked (pkexec)"},
    {started, "--helper-install-service", "enables and starts the system-wide service (pkexec)"},
    {started, "--helper-uninstall", "removes this program's package (pkexec)"},
    {started, "--helper-global-settings <file>", "writes the protected settings (pkexec)"},
    {environment, "KORVANE_ROOT", "the file-system root of a service started elsewhere"},
    {environment, "KORVANE_IPC_PREFIX", "the IPC namespace of that service"},
    {environment, "DISPLAY", "the X display the windows open on"},
    {environment, "", "scripts/run.sh prints the first two for the service it starts"},
}};

// The option column's width in the usage; a longer option stands alone.
constexpr std::size_t option_width = 29;

std::string build_usage() {
  std::string text = "Usage: korvane [MODE] [OPTIONS]\n";
  const char* section = nullptr;
  for (const usage_line_t& line : lines) {
    if (section != line.section) {
      section = line.section;
      text += std::string(section) + ":\n";
    }
    std::string cell = *line.option == '\0' ? std::string() : std::string("  ") + line.option;
    if (cell.size() > option_width) {
      text += cell + "\n";
      cell.clear();
    }
    cell.resize(option_width + 2, ' ');
    text += cell + line.text + "\n";
  }
  return text;
}

// A text for roff: a leading "." or "'" would be a request, "\" an escape,
// "-" a hyphen rather than the minus an option is spelt with.
std::string roff(std::string_view text) {
  std::string out;
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::span<const usage_line_t> usage_lines() { return lines; }

const char* usage_text() {
  static const std::string text = build_usage();
  return text.c_str();
}

std::string manual_page_text() {
  const std::string version = std::to_string(version_major) + "." + std::to_string(version_minor) +
                              "." + std::to_string(version_patch);
  std::string page = ".TH KORVANE 1 \"\" \"korvane " + version + "\" \"User Commands\"\n";
  page +=
      ".SH NAME\nkorvane \\- remote desktop: see and control other computers\n"
      ".SH SYNOPSIS\n.B korvane\n[\\fIMODE\\fR] [\\fIOPTIONS\\fR]\n"
      ".SH DESCRIPTION\nOne executable provides every process role of Korvane. "
      "A person starts the frontend, the installer, the support-queue modes, a service "
      "or a control command; the service and pkexec start the other roles.\n";
  const char* section = nullptr;
  for (const usage_line_t& line : lines) {
    if (section != line.section) {
      section = line.section;
      page += ".SS " + roff(section) + "\n";
    }
    if (*line.option == '\0') {
      page += ".PP\n" + roff(line.text) + "\n";
    } else {
      page += ".TP\n.B " + roff(line.option) + "\n" + roff(line.text) + "\n";
    }
  }
  page +=
      ".SH FILES\n.TP\n/etc/korvane/system.conf\nthe system-wide service's settings\n"
      ".TP\n~/.korvane/user.conf\nthe user's settings\n";
  return page;
}

const char* missing_service_text() {
  return "korvane: no service runs for this user to link to. Start one with\n"
         "\"korvane --local-service\" (or \"korvane --service\" as root); to reach one that\n"
         "scripts/run.sh started, set the KORVANE_ROOT and KORVANE_IPC_PREFIX it prints.\n";
}

}  // namespace app
