// velquon-share: the panel service. Holds the panel (the USB panel, or a socket panel such as
// velquon-panel's), gives every program of the group its own screen on it, and turns the remote
// control's codes into the keys of the input device "Velquon remote". Runs as
// velquon-share.service; by hand for a try: velquon-share --panel-socket PATH --directory DIR.

#include "backends/socket/SocketHidBackend.h"
#include "backends/usb/UsbHidBackend.h"
#include "input/KeyNames.h"
#include "input/KeyPresser.h"
#include "input/RcKeymapFiles.h"
#include "server/SharedPanel.h"
#include "service/AccessPolicy.h"
#include "service/ScreenService.h"
#include "service/leds/LedKeeper.h"
#include "service/leds/ServiceSettings.h"
#include "service/lirc/LircSocket.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace sp = hid::socketpanel;

// Goes to standard error, with exit status 2, after a command line that parse() rejects, and to
// standard output ahead of kHelp for --help. An option added to parse() has to be added here and
// in kHelp by hand, as nothing ties the three together.
constexpr char kUsage[] =
    "usage: velquon-share [--keymap FILE]... [--panel-socket PATH] [--directory DIR]\n"
    "                     [--group NAME] [--rotate SECONDS] [--alert-time SECONDS]\n"
    "                     [--settings FILE] [--lirc-socket PATH] [--system-root DIR]\n"
    "                     [--no-input-device] [--trace] [--verbose]\n";

// Printed straight after kUsage, so it does not repeat the synopsis. The defaults named in it are
// plain text: a changed default in Settings has to be changed here too.
constexpr char kHelp[] =
    "Holds the Velquon panel and shares it: every program of the group gets a screen of its own;\n"
    "the shown one is on the panel, by priority (background, info, foreground, alert), the\n"
    "screens of one priority taking turns. The remote's codes become the keys of the input\n"
    "device \"Velquon remote\"; the next-screen and previous-screen keys of the key map step\n"
    "through the screens.\n"
    "\n"
    "  --keymap FILE         a key map (rc_keymap TOML), later ones over earlier ones; default\n"
    "                        the installed velquon.toml\n"
    "  --panel-socket PATH   hold the socket panel at PATH (velquon-panel's socket, or the\n"
    "                        directory of one) instead of the USB panel\n"
    "  --directory DIR       where the panel is offered (default /run/velquon-share)\n"
    "  --group NAME          whose members may use it (default velquon-users)\n"
    "  --rotate SECONDS      how long each screen of one priority is shown in turn (default 8,\n"
    "                        0: no turns)\n"
    "  --alert-time SECONDS  how long an alert lasts that asks no time (default 5)\n"
    "  --settings FILE       the service's settings (TOML: the LIRC socket, the LEDs' rules;\n"
    "                        velquon-share.toml(5)); default /etc/velquon/share.toml where it\n"
    "                        is there\n"
    "  --lirc-socket PATH    also offer the remote's keys to LIRC clients (irw, irexec, Kodi)\n"
    "                        on a socket at PATH that speaks lircd's protocol, to the group\n"
    "  --system-root DIR     read /proc and /sys under DIR for the LEDs' rules (a test's tree)\n"
    "  --no-input-device     make no input device (a try, or a test, without /dev/uinput): the\n"
    "                        codes go to the programs only\n"
    "  --trace               print every report to and from the panel\n"
    "  --verbose             print the key maps read and every code received\n";

// What the command line asked for; the initial values are the defaults. The optional fields keep
// "not given" apart from any given text, which main() needs for choosing the panel's backend and
// for letting the command line win over the settings file.
struct Settings {
  std::vector<std::string> keymaps;
  std::optional<std::string> panelSocket;
  std::string directory = sp::kSharedPanelDirectory;
  std::string group = sp::kShareGroup;
  long rotate = 8;
  long alertTime = 5;
  // Unset, the installed file is tried and may be absent; set, the file is read whether or not it
  // seems to be there, so that a wrong path is reported instead of passed over.
  std::optional<std::string> settingsFile;
  std::optional<std::string> lircSocket;
  std::string systemRoot = "/";
  bool inputDevice = true;
  bool trace = false;
  bool verbose = false;
};

constexpr char kSettingsFile[] = "/etc/velquon/share.toml";

// Held for a whole line, as say() is also handed to the screen service and the LIRC socket as
// their log and is called from the keys thread.
std::mutex gOutput;

// One line on standard error, from any thread.
void say(const std::string& line) {
  std::lock_guard lock(gOutput);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Reads a whole number of seconds. Text left over after the digits is refused, so "8" gives 8 but
// "8s" throws. Empty text needs its own test, because strtol then leaves end at the terminator as
// if all had been read. The upper limit, 86400, is one day.
long seconds(const std::string& option, const std::string& text) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would make a
  // good number look out of range.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 86400)
    throw std::invalid_argument(option + " takes whole seconds from 0 to 86400, not \"" + text +
                                "\"");
  return value;
}

// Throws std::invalid_argument for a command line it cannot use; nullopt for --help.
std::optional<Settings> parse(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Takes the next argument as the option's value and moves i, which it holds by reference, so
    // the loop does not read the value as an option. For "--rotate 12" at i = 1 it returns "12"
    // and leaves i at 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
      return argv[++i];
    };
    // Returns at once: arguments after --help are not looked at, while a bad one before it has
    // already thrown.
    if (option == "--help" || option == "-h") return std::nullopt;
    if (option == "--keymap")
      settings.keymaps.push_back(value());
    else if (option == "--panel-socket")
      settings.panelSocket = value();
    else if (option == "--directory")
      settings.directory = value();
    else if (option == "--group")
      settings.group = value();
    else if (option == "--rotate")
      settings.rotate = seconds(option, value());
    else if (option == "--alert-time")
      settings.alertTime = seconds(option, value());
    else if (option == "--settings")
      settings.settingsFile = value();
    else if (option == "--system-root")
      settings.systemRoot = value();
    else if (option == "--lirc-socket")
      settings.lircSocket = value();
    else if (option == "--no-input-device")
      settings.inputDevice = false;
    else if (option == "--trace")
      settings.trace = true;
    else if (option == "--verbose")
      settings.verbose = true;
    else
      throw std::invalid_argument("unknown option \"" + option + "\"");
  }
  return settings;
}

// Writes the bytes as two-digit hexadecimal with a space before each but the first: 01, A0, FF
// become "01 A0 FF". A report of length 0 gives an empty string.
std::string hexReport(const std::uint8_t* report, std::size_t length) {
  std::string text;
  // Room for the longest piece, a space and two digits, with its terminator.
  char byte[4];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", report[i]);
    text += byte;
  }
  return text;
}

// The service finds its directory made by systemd (RuntimeDirectory=); run by hand as root, it
// makes it as systemd would.
void makeDirectoryAsRoot(const std::string& directory) {
  if (::geteuid() != 0) return;
  // The mode given to mkdir is cut by the umask (0755 under umask 077 gives 0700), hence the chmod
  // after it. A directory that is already there keeps the mode it has.
  if (::mkdir(directory.c_str(), 0755) == 0)
    ::chmod(directory.c_str(), 0755);
  else if (errno != EEXIST)
    say(directory + " cannot be made: " + std::strerror(errno));
}

}  // namespace

// Everything that can fail is set up before the service announces itself. The exit status is 2 for
// an unusable command line, settings file or key map, 1 when the group, input device, LIRC socket
// or screen service fails, and 0 for --help or a requested end.
int main(int argc, char** argv) {
  std::optional<Settings> settings;
  try {
    settings = parse(argc, argv);
  } catch (const std::invalid_argument& error) {
    say(std::string("velquon-share: ") + error.what());
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!settings) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }

  // SIGINT and SIGTERM end the service; this thread waits for them, the others never see them.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  // Has to come before the first thread is made, since threads inherit the mask; sigwait() below
  // also needs the signals blocked. One that arrives during the start stays pending and ends the
  // service as soon as sigwait() is reached.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // The settings file: asked for, or the installed one where it is there.
  service::ServiceSettings file;
  const std::string settingsPath = settings->settingsFile.value_or(kSettingsFile);
  // Only the installed file is tested for presence. Where it is absent, file keeps its initial
  // values.
  if (settings->settingsFile || ::access(settingsPath.c_str(), F_OK) == 0) {
    try {
      file = service::readServiceSettings(settingsPath);
    } catch (const service::SettingsError& error) {
      say(std::string("velquon-share: ") + error.what());
      return 2;
    }
    // The command line wins; the file's socket counts only where --lirc-socket was not given.
    if (!settings->lircSocket) settings->lircSocket = file.lircSocket;
  }

  // Both are filled by the one load below: map is used to find the keys, routes goes to the screen
  // service.
  remote::RouteMap routes;
  remote::RcKeymap map;
  try {
    std::vector<std::string> read, notes;
    map = remote::loadRcKeymapFiles(settings->keymaps, &routes, read, notes);
    if (settings->verbose) {
      // This file is a path and hides the ServiceSettings of the same name for the length of the
      // loop; the outer one is needed again for the LEDs.
      for (const std::string& file : read) say("key map " + file);
      for (const std::string& note : notes) say(note);
    }
  } catch (const remote::RcKeymapError& error) {
    say(std::string("velquon-share: key map ") + error.what());
    return 2;
  }
  // Looked up once and used for both admissions, the screens' and the LIRC socket's. An unknown
  // group ends the start before an input device is made.
  const std::optional<gid_t> group = sp::groupId(settings->group);
  if (!group) {
    say("there is no group " + settings->group +
        " to share the panel with (systemd-sysusers velquon-share.conf makes it)");
    return 1;
  }
  std::unique_ptr<remote::UinputKeys> device;
  // Declared after device, so it is destroyed before the device it was given. Both stay null with
  // --no-input-device, and the code below tests presser for that.
  std::unique_ptr<remote::KeyPresser> presser;
  // Counts the codes whose route is anything but Both, for the log line alone: of three entries
  // with one Both, 2 are reported as routed.
  std::size_t routed = 0;
  for (const auto& [scancode, route] : routes)
    if (route != remote::Route::Both) ++routed;
  if (settings->inputDevice) {
    std::string deviceError;
    device = remote::openRemoteDevice(map, deviceError);
    if (!device) {
      say(deviceError);
      return 1;
    }
    presser = std::make_unique<remote::KeyPresser>(map, *device);
    say(remote::describeRemoteDevice(*device, map) + ", " + std::to_string(routed) + " routed");
  } else {
    say("no input device: the remote's codes go to the programs only, " + std::to_string(routed) +
        " routed");
  }

  // The USB panels alone (never a socket panel, the shared one least of all), or the socket panel
  // asked for.
  std::shared_ptr<hid::Backend> backend;
  service::ScreenService::Options options;
  // A socket backend works on a directory, so a path to a single socket is split: "/run/a/panel"
  // gives the directory "/run/a", and "panel" without a slash gives ".". The full path then goes
  // into options.choice, to tell that one socket from others beside it.
  if (settings->panelSocket) {
    struct stat given {};
    // stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
    // examined is taken for a socket's path.
    const bool directory =
        ::stat(settings->panelSocket->c_str(), &given) == 0 && S_ISDIR(given.st_mode);
    if (directory) {
      backend = std::make_shared<hid::SocketHidBackend>(*settings->panelSocket);
    } else {
      const std::size_t slash = settings->panelSocket->rfind('/');
      backend = std::make_shared<hid::SocketHidBackend>(
          slash == std::string::npos ? std::string(".") : settings->panelSocket->substr(0, slash));
      options.choice.path = *settings->panelSocket;
    }
  } else {
    backend = std::make_shared<hid::UsbHidBackend>();
  }

  // The LIRC clients get the keys that the input device gets, as lircd would give them.
  std::unique_ptr<service::LircSocket> lirc;
  // Started before the screen service, whose key handler passes keys on to it. Failing to start is
  // fatal, since the socket was asked for by option or settings file.
  if (settings->lircSocket) {
    lirc = std::make_unique<service::LircSocket>(service::LircSocket::Options{
        *settings->lircSocket, service::groupAdmission(*group, settings->group), say});
    std::string error;
    if (!lirc->start(error)) {
      say(error);
      return 1;
    }
    say("LIRC clients of group " + settings->group + " get the remote's keys at " +
        *settings->lircSocket);
  }

  // Set on the keys thread and read on this one for the exit status, hence atomic. The key handler
  // refers to it, so it is declared before screens and outlives it.
  std::atomic<bool> deviceFailed{false};
  // Taken here because inside the key handler pthread_self() would name the keys thread.
  const pthread_t mainThread = pthread_self();
  options.directory = settings->directory;
  options.sharing = {service::groupAdmission(*group, settings->group), 1};
  options.groupName = settings->group;
  options.routes = routes;
  options.schedule = {std::chrono::seconds(settings->rotate),
                      std::chrono::seconds(settings->alertTime)};
  // On the service's keys thread, the only one that presses keys.
  options.keys = [&, verbose = settings->verbose](const core::RemoteEvent& event) {
    // After the first failure later events are dropped, so the error is told once and one signal
    // is sent.
    if (deviceFailed) return;
    try {
      // With an input device the presser acts on the event and returns the resulting key event;
      // without one the event is only worked out from the map. Either way the LIRC clients and the
      // verbose output get the same kind of value.
      const remote::KeyEvent pressed = presser ? presser->apply({event.kind, event.code})
                                               : remote::keyEventFor({event.kind, event.code}, map);
      if (lirc) lirc->key(pressed);
      // Other kinds of key event go to LIRC but are not printed.
      if (verbose && pressed.kind == remote::KeyEvent::Kind::Press) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%04X", pressed.scancode);
        say(std::string("code ") + code + " " +
            (pressed.key ? remote::keyNameForCode(*pressed.key) : "unmapped"));
      }
    } catch (const std::exception& error) {
      say(error.what());
      deviceFailed = true;
      // The signal is blocked in the main thread, so it does not kill the process but makes
      // sigwait() return, and a failed device takes the same orderly way out as an outside
      // SIGTERM. The flag is set first so that the exit status shows the failure.
      pthread_kill(mainThread, SIGTERM);
    }
  };
  options.log = say;
  if (settings->trace)
    options.trace = [](bool output, const std::uint8_t* report, std::size_t length, bool written) {
      // "> " marks a report to the panel, "> (failed) " one that could not be written, and "< "
      // one from the panel.
      say(std::string(output ? (written ? "> " : "> (failed) ") : "< ") +
          hexReport(report, length));
    };
  makeDirectoryAsRoot(options.directory);
  // Options is moved from here and must not be read afterwards; later lines use settings instead.
  // Declared after map, presser, lirc and deviceFailed, which its key handler refers to, screens
  // is destroyed before them.
  service::ScreenService screens(backend, std::move(options));
  std::string error;
  if (!screens.start(error)) {
    say(error);
    return 1;
  }
  // The LEDs with a rule are the service's, whichever screen is shown.
  service::LedKeeper leds(file.leds, settings->systemRoot,
                          [&screens](unsigned mask, unsigned lit) { screens.keepLeds(mask, lit); });
  // An empty mask means that no LED has a rule, and then nothing is printed. Rules for LEDs 1 and
  // 3 give "LEDs 1, 3 follow the rules of" and the path.
  if (leds.mask()) {
    std::string kept;
    for (const service::LedRule& rule : file.leds)
      kept += (kept.empty() ? "" : ", ") + std::to_string(rule.led);
    say("LEDs " + kept + " follow the rules of " + settingsPath);
  }
  leds.start();
  say("turning remote-control codes into keys and sharing the panel with group " + settings->group +
      " in " + settings->directory + ", a screen for each program; interrupt " + "(Ctrl-C) to end");
  int signal = 0;
  sigwait(&ending, &signal);
  // The programs are cut off, the panel left blank and dark; the key still down goes up.
  leds.stop();
  // The order follows the calls: the LED keeper calls into screens, so it stops first; the key
  // handler of screens calls lirc and presser, so these come after it. Releasing the keys earlier
  // would let a late event press one again.
  screens.stop();
  if (lirc) lirc->stop();
  if (presser) presser->releaseAll();
  // A failed input device ends with 1, so that whoever started the service can tell it from an end
  // that was asked for.
  return deviceFailed ? 1 : 0;
}
