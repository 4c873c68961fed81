#include "CommandLine.h"

#include "PrintableText.h"
#include "ToolError.h"

#include <optional>

namespace tool {

namespace {

constexpr char kSynopsis[] =
    "Usage: velquon list\n"
    "       velquon show FILE [--virtual[=empty]] [--trace]\n"
    "       velquon led N on|off [--virtual[=empty]] [--trace]\n"
    "       velquon listen [--virtual[=empty]] [--trace]\n"
    "       velquon run [--virtual[=empty]] [--trace] [FILE]\n"
    "       velquon replay LOG --lcd FILE\n"
    "       velquon remote [--keymap FILE]... [--verbose] [--trace]\n"
    "       velquon --help\n";

constexpr char kDescription[] = R"(
Drives the Velquon USB LCD panel (128x64 pixels, five LEDs, RC5 remote control) from a shell,
and shows the reports that pass between the panel driver and the panel.

Commands:
  list        Lists every HID interface, one a line:
                VVVV:PPPP interface=N input=LEN panel=yes|no path=PATH [unusable: WHY]
              LEN is the input report length in bytes ("?" where the capabilities
              cannot be read), panel=yes marks the panel's special-mode interface, WHY
              tells what keeps it from being opened (for missing permissions, the udev
              rule to install).
  show FILE   Shows a picture (PBM, PNG, BMP, ...) on the panel until interrupted.
              Another size than 128x64 is scaled to fit, keeping the aspect ratio, and
              centred on white: enlarged by repeating pixels, reduced by averaging. Grey
              and colour become black where darker than half brightness: a threshold,
              not dithering, which keeps text, icons and line art sharp and sends fewer
              changed bytes. A black-and-white 128x64 picture is shown exactly as it is;
              dither photos beforehand for grey tones.
  led N on|off
              Switches LED N (1 to 5) until interrupted.
  listen      Prints each remote-control key until interrupted.
  run [FILE]  Runs a script from FILE, or from standard input (also "-"); see below.
  replay LOG --lcd FILE
              Feeds a log of output reports to a fresh panel model and writes its glass
              to FILE as PBM (lit pixels black). One report a line, 8 hex bytes
              separated by blanks, optionally after "> "; blank lines, "#" comments and
              the "< " and ">! " lines of a trace are skipped. Prints the number of
              reports that the panel could not make sense of, if any, to standard error.
  remote      Turns the remote-control keys into key events of the input device
              "Velquon remote" (through /dev/uinput), for every program, until
              interrupted. Keys come from key maps in the kernel's rc_keymap format
              (TOML, scancode = RC5 address * 256 + command); without --keymap the
              installed velquon.toml. Waits for a panel where none is attached.

show, led and listen keep running until SIGINT (Ctrl-C) or SIGTERM; then the panel is
cleared, its LEDs and its modes are switched off, and velquon exits 0. A second Ctrl-C
ends it at once. Without a panel at the start they say why on standard error and exit 1
right away instead of waiting, so that a script or a user learns of it at once. A panel
unplugged while they run is waited for, and gets its picture or LED back on its return.

Options:
  --virtual        Work on one virtual panel 07C0:1501 (8-byte input reports) instead of
                   the panels on USB.
  --virtual=empty  Work on the virtual backend with nothing plugged in.
  --trace          Print every report, in order, from the driver's creation to its end:
                     > 02 C2 70 EF 00 00 00 00    an output report written to a device
                     >! 02 C2 70 EF 00 00 00 00   an output report whose write FAILED (the
                                                  device is gone or cannot be opened): it
                                                  never reached the panel
                     < 0C 0C 45 00 00 00 00 00    an input report, right before the driver
                                                  handles it
  --keymap FILE    remote: use this key map instead of the default one; given again, the
                   later files' codes override the earlier ones'.
  --verbose        remote: print each new press as "code 0xSSSS address=A command=C KEY"
                   ("unmapped" for a code no key map maps), and the key maps read.
  -h, --help       This text.

Script commands, one a line; "#" starts a comment, blank lines are ignored:
  show FILE             Writes the picture, made as for show above, to the driver's Bitmap.
  rotate on|off         Turns the picture by 180 degrees (Rotate180).
  led N on|off          Switches LED N, 1 to 5 (Led1 .. Led5).
  ledbits MASK on|off   ChangeLedBits; MASK 0 to 255 in decimal or hex (0x8F): LEDs 1-4
                        are bits 0-3, LED 5 is bit 7.
  wait MS               Runs the event loop for MS milliseconds.
  save FILE             Writes the driver's Bitmap as PBM: black pixels 1, all others 0.
  echo TEXT             Prints TEXT (up to a "#", which starts a comment here too).
  list                  Lists the HID interfaces, as velquon list does.
 With --virtual only:
  plug VVVV:PPPP [LEN]  Plugs in a further virtual interface (hex IDs; input report length
                        LEN, default 8) with a panel model of its own. Virtual interfaces
                        are numbered from 1 in plug order.
  unplug [N]            Unplugs virtual interface N; by default the first one still
                        plugged in.
  receive HH HH ...     The first virtual interface still plugged in sends this input
                        report. Returns once the driver has handled it; an error if it is
                        not read within 3 s (no panel attached on that interface).
  lcd FILE              Writes the glass of the panel in view as PBM (lit pixels 1): the
                        first virtual interface still plugged in, else interface 1.
  leds                  Prints "leds 1=on|off 2=... 3=... 4=... 5=..." from that panel.
Pending events are handled before the first command and after each one; at the end of the
script the driver is shut down normally (panel cleared, LEDs and modes off).

Each remote-control key prints "key type=T key=K toggle=0|1": the RC5 address, the command
and the toggle bit, in decimal. Errors go to standard error as "velquon: ...", those of a
script as "velquon: line N: ...".

Exit status: 0 done; 1 no usable panel at the start of show, led or listen, or no input
device for remote; 2 bad usage, a bad script, log line or key map, or a file that cannot be
read or written (a script stops there, after the driver's normal shutdown); 128+N a script
ended by signal N.
)";

bool isOnOff(const std::string& word, bool& on) {
  if (word == "on")
    on = true;
  else if (word == "off")
    on = false;
  else
    return false;
  return true;
}

}  // namespace

std::string shortUsage() {
  return kSynopsis;
}

std::string fullHelp() {
  return std::string(kSynopsis) + kDescription;
}

Invocation parseCommandLine(const std::vector<std::string>& arguments) {
  Invocation invocation;
  std::vector<std::string> positional;
  bool virtualGiven = false;
  std::optional<std::string> lcdFile;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      return Invocation{};
    } else if (argument == "--virtual" || argument == "--virtual=empty") {
      virtualGiven = true;
      invocation.virtualMode = argument == "--virtual" ? VirtualMode::OnePanel : VirtualMode::Empty;
    } else if (argument.starts_with("--virtual=")) {
      throw ToolError("unknown value in " + argument + " (only --virtual=empty)");
    } else if (argument == "--trace") {
      invocation.trace = true;
    } else if (argument == "--lcd") {
      if (i + 1 == arguments.size()) throw ToolError("--lcd needs a file name");
      lcdFile = arguments[++i];
    } else if (argument.starts_with("--lcd=")) {
      lcdFile = argument.substr(6);
    } else if (argument == "--keymap" || argument.starts_with("--keymap=")) {
      if (argument == "--keymap" && i + 1 == arguments.size())
        throw ToolError("--keymap needs a file name");
      invocation.keymaps.push_back(argument == "--keymap" ? arguments[++i] : argument.substr(9));
      if (invocation.keymaps.back().empty()) throw ToolError("--keymap needs a file name");
    } else if (argument == "--verbose") {
      invocation.verbose = true;
    } else {
      throw ToolError("unknown option " + argument);
    }
  }
  if (positional.empty()) throw ToolError("no command given");

  const std::string command = positional.front();
  positional.erase(positional.begin());
  const auto expectArguments = [&](std::size_t min, std::size_t max, const char* synopsis) {
    if (positional.size() < min || positional.size() > max)
      throw ToolError(std::string("expected: velquon ") + synopsis);
  };
  const auto refuse = [&](bool given, const char* option) {
    if (given) throw ToolError(std::string(option) + " does not go with " + command);
  };

  if (command == "help") return Invocation{};
  if (command == "list") {
    invocation.command = Invocation::Command::List;
    expectArguments(0, 0, "list");
    refuse(virtualGiven, "--virtual");
    refuse(invocation.trace, "--trace");
  } else if (command == "show") {
    invocation.command = Invocation::Command::Show;
    expectArguments(1, 1, "show FILE");
    invocation.file = positional[0];
  } else if (command == "led") {
    invocation.command = Invocation::Command::Led;
    expectArguments(2, 2, "led N on|off");
    const std::string& number = positional[0];
    if (number.size() != 1 || number[0] < '1' || number[0] > '5')
      throw ToolError("LED number must be 1 to 5, not " + quotedText(number));
    invocation.led = number[0] - '0';
    if (!isOnOff(positional[1], invocation.on))
      throw ToolError("expected on or off, not " + quotedText(positional[1]));
  } else if (command == "listen") {
    invocation.command = Invocation::Command::Listen;
    expectArguments(0, 0, "listen");
  } else if (command == "run") {
    invocation.command = Invocation::Command::Run;
    expectArguments(0, 1, "run [--virtual[=empty]] [--trace] [FILE]");
    if (!positional.empty()) invocation.file = positional[0];
  } else if (command == "replay") {
    invocation.command = Invocation::Command::Replay;
    expectArguments(1, 1, "replay LOG --lcd FILE");
    refuse(virtualGiven, "--virtual");
    refuse(invocation.trace, "--trace");
    if (!lcdFile || lcdFile->empty()) throw ToolError("replay needs --lcd FILE");
    invocation.file = positional[0];
    invocation.lcdFile = *lcdFile;
  } else if (command == "remote") {
    invocation.command = Invocation::Command::Remote;
    expectArguments(0, 0, "remote [--keymap FILE]... [--verbose] [--trace]");
    refuse(virtualGiven, "--virtual");
  } else {
    throw ToolError("unknown command " + quotedText(command));
  }
  if ((!invocation.keymaps.empty() || invocation.verbose) &&
      invocation.command != Invocation::Command::Remote)
    throw ToolError("--keymap and --verbose go only with remote");
  if (lcdFile && invocation.command != Invocation::Command::Replay)
    throw ToolError("--lcd goes only with replay");
  return invocation;
}

}  // namespace tool
