/*
 * Turns the command line into the program's options, or into a refusal that carries a message and
 * an exit status. Parsing starts from the defaults and the built-in update channel, then each
 * switch overwrites its own field, so a repeated switch keeps its last value. The first bad
 * argument ends the parse and no partial options are returned. The help text is built from the
 * same constants the checks use, so the limits it prints match the ones enforced.
 */
#include "app/program_options.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "app/update/update_channel_settings.h"

namespace vrl::app {

namespace {

using Refusal = std::unexpected<CommandLineRefusal>;

// Exit status 1 marks a known switch with an unusable value; an argument that is not known at all
// carries its own status instead.
Refusal bad_value(std::string message) { return Refusal(CommandLineRefusal{std::move(message), 1}); }

// A whole number from `low` to `high`, or none.
std::optional<int> whole_number(const std::string& value, int low, int high) {
  int number = -1;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole text must be the number: "80a" stops early and is refused, as are an empty text, a
  // leading space or plus sign, and a number too large for int. "-5" does parse, and then fails
  // against `low`.
  if (error != std::errc() || end != value.data() + value.size() || number < low || number > high) return std::nullopt;
  return number;
}

constexpr int kMaxInstallerDeadlineSeconds = 24 * 3600;

// A wait in milliseconds from 1 to its standard length.
std::expected<std::chrono::milliseconds, CommandLineRefusal> shorter_wait(const std::string& option,
                                                                          const std::string& value,
                                                                          std::chrono::milliseconds standard) {
  // The standard length is also the upper limit, so these switches can only shorten a wait. With a
  // standard of 3000 ms, "3000" passes and "3001" is refused.
  const auto number = whole_number(value, 1, static_cast<int>(standard.count()));
  if (!number) {
    return bad_value(option + " needs a whole number from 1 to " + std::to_string(standard.count()) + ", got '" +
                     value + "'");
  }
  return std::chrono::milliseconds(*number);
}

}  // namespace

std::expected<ProgramOptions, CommandLineRefusal> read_program_options(const std::vector<std::string>& command_line) {
  ProgramOptions options;
  // Set before the loop so that each update switch replaces one field and leaves the build's
  // values in the others.
  options.update_channel = update::built_in_update_channel();
  // Starts at 1 because the first entry is the program's own name.
  for (std::size_t i = 1; i < command_line.size(); ++i) {
    const std::string& argument = command_line[i];
    // Takes the next argument and moves the loop past it, so it must be called exactly once per
    // switch. It does not look at what it takes: in "--port --no-window" the second word becomes
    // the port's text and is refused as a number. After the last argument it gives an empty
    // string.
    const auto value = [&] { return i + 1 < command_line.size() ? command_line[++i] : std::string(); };
    if (argument == "--help" || argument == "-h") {
      // Parsing goes on after this, so a bad argument later on the line is still refused even when
      // help was asked for.
      options.help = true;
    } else if (argument == "--no-window") {
      options.no_window = true;
    } else if (argument == "--port") {
      // Kept in a local because both the check and the message need it, and a second call would
      // consume another argument.
      const std::string port = value();
      const auto number = whole_number(port, 0, 65535);
      if (!number) return bad_value("--port needs a port number from 0 to 65535, got '" + port + "'");
      options.preferred_port = *number;
    } else if (argument == "--neoforge-maven") {
      // The NeoForge Maven repository (https only), the authorities its
      // download trusts (a PEM file; default the system's) and how many
      // seconds the installer may run.
      std::string address = value();
      // The check is on the exact lower-case prefix and comes before the address is stored, so a
      // refused one never reaches the options.
      if (!address.starts_with("https://"))
        return bad_value("--neoforge-maven needs an https:// address, got '" + address + "'");
      options.neoforge.maven_base = std::move(address);
    } else if (argument == "--neoforge-authorities") {
      options.neoforge.trusted_authorities_file = value();
    } else if (argument == "--neoforge-installer-deadline") {
      const std::string seconds = value();
      const auto number = whole_number(seconds, 1, kMaxInstallerDeadlineSeconds);
      if (!number) {
        return bad_value("--neoforge-installer-deadline needs a whole number from 1 to " +
                         std::to_string(kMaxInstallerDeadlineSeconds) + ", got '" + seconds + "'");
      }
      // The number is in seconds here, unlike the two waits below, which are given in
      // milliseconds.
      options.neoforge.installer_deadline = std::chrono::seconds(*number);
    } else if (argument == "--update-host") {
      // An update channel other than the build's (a test channel on
      // loopback); an empty host means none.
      options.update_channel.host = value();
    } else if (argument == "--update-public-key") {
      options.update_channel.public_key = value();
    } else if (argument == "--update-authorities") {
      options.update_channel.trusted_authorities_file = value();
    } else if (argument == "--relay-timeout-ms") {
      // `argument` is a reference to the switch itself, not to position `i`, so it still names the
      // switch in the message after the value has been taken.
      auto wait = shorter_wait(argument, value(), attached::kRelayTimeout);
      if (!wait) return std::unexpected(wait.error());
      options.attached_waits.relay_timeout = *wait;
    } else if (argument == "--control-io-deadline-ms") {
      auto wait = shorter_wait(argument, value(), attached::kControlIoDeadline);
      if (!wait) return std::unexpected(wait.error());
      options.attached_waits.io_deadline = *wait;
    } else if (argument == "--update-session" || argument == "--update-version" ||
               argument == "--update-confirmation") {
      // A switch without its value leaves the start an ordinary one.
      (void)value();
    } else {
      // Switches are compared whole, so "--port=80" lands here as an unknown option, while a bare
      // word such as "80" is called an unexpected argument.
      const std::string_view kind = argument.starts_with("-") ? "unknown option" : "unexpected argument";
      return Refusal(CommandLineRefusal{std::string(kind) + " '" + argument + "' (--help lists the options)",
                                        kUnknownArgumentExitStatus});
    }
  }
  return options;
}

std::string program_usage() {
  // Read from default-made settings rather than written as a number, so the help follows when the
  // default deadline changes.
  const auto deadline =
      std::chrono::duration_cast<std::chrono::seconds>(pregen::NeoforgeDownloadSettings{}.installer_deadline).count();
  // The padding inside the literals keeps the descriptions in one column, so a longer switch name
  // means realigning the lines around it.
  return "Usage: veyra_relief_lab_next [options]\n"
         "\n"
         "Starts VEYRA Relief Lab: the page in its window, or, without a display, the page's\n"
         "address printed for a browser on this machine.\n"
         "\n"
         "  --no-window                            print the page's address instead of opening the window\n"
         "  --port N                               listen on 127.0.0.1 port N (0: any free port; default " +
         std::to_string(kPreferredPort) +
         ")\n"
         "  --neoforge-maven ADDRESS               the NeoForge repository, an https:// address\n"
         "                                         (default " +
         std::string(pregen::kDefaultNeoforgeMaven) +
         ")\n"
         "  --neoforge-authorities FILE            trust the certificate authorities of this PEM file\n"
         "                                         instead of the system's\n"
         "  --neoforge-installer-deadline SECONDS  end the NeoForge installer after SECONDS (1 to " +
         std::to_string(kMaxInstallerDeadlineSeconds) +
         ";\n"
         "                                         default " +
         std::to_string(deadline) +
         ")\n"
         "  --update-host HOST[:PORT]              check this update channel instead of the build's\n"
         "                                         (empty: none)\n"
         "  --update-public-key KEY                the channel's minisign public key instead of the build's\n"
         "  --update-authorities FILE              trust the certificate authorities of this PEM file\n"
         "                                         for the channel instead of the build's\n"
         "  --relay-timeout-ms N                   wait N ms (1 to " +
         std::to_string(attached::kRelayTimeout.count()) +
         ", the default) for the page's answer\n"
         "                                         to an attached-control request\n"
         "  --control-io-deadline-ms N             give an attached-control client N ms (1 to " +
         std::to_string(attached::kControlIoDeadline.count()) +
         ", the\n"
         "                                         default) to send its request and to take the answer\n"
         "  --update-session ID --update-version VERSION --update-confirmation FILE\n"
         "                                         given by the updater when it starts a new version\n"
         "  -h, --help                             print this help and exit\n";
}

}  // namespace vrl::app
