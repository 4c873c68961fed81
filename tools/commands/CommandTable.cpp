/*
 * Holds the tool's commands and options as two tables of plain data, each built at its first use
 * and never changed after it, and looks entries up in them. The help and the manual page walk the
 * tables from top to bottom, so the order of the entries is the order the user reads. A command
 * names its options by Option value only; an option's name, value and help stand once, in the
 * option table, and optionEntry() joins the two. findCommand() answers an unknown name with null,
 * while optionEntry() throws for an option without an entry.
 */
#include "tools/commands/CommandTable.h"

#include <stdexcept>
#include <string>

namespace tool {

namespace {

using Kind = ArgumentKind;

// The entries that name this list or the next one get copies when commandTable() builds its table,
// so a change here reaches each of those commands. Both lists are constructed during static
// initialisation, whose order between source files is not fixed. The first call of commandTable()
// must therefore not come from the initialiser of a static object in another file: it could copy
// vectors that are not constructed yet.
const std::vector<Option> kPanelOptions = {Option::Virtual, Option::Trace};
// Of the commands that hold the panel for a while: their screen on a shared panel, their time.
const std::vector<Option> kScreenOptions = {Option::Virtual, Option::Trace, Option::Priority,
                                            Option::Name, Option::For};

}  // namespace

// An entry names only the fields it has; the others keep their defaults (GCC would warn of each).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

const std::vector<CommandEntry>& commandTable() {
  // Built at the first call, once even if several threads arrive together. The designated
  // initialisers must keep the order of CommandEntry's fields: name, arguments, contexts, options,
  // help, scriptHelp. The strings are views of literals, which last as long as the program; a text
  // put together at run time would need an owner. Neighbouring literals are joined with nothing
  // between them, so a piece that breaks off inside a sentence must carry its own blank, or two
  // words run together. An argument that takes the rest of a script line (File, Text, HexBytes)
  // has to be the last of its entry.
  static const std::vector<CommandEntry> commands = {
      {.name = "list",
       .contexts = kCommandLine | kScript,
       .help = "Lists every HID interface, one a line:\n"
               "| VVVV:PPPP interface=N input=LEN panel=yes|no origin=ORIGIN path=PATH "
               "[unusable: WHY]\n"
               "LEN is the input report length in bytes (\"?\" where the capabilities cannot be "
               "read), panel=yes marks the panel's special-mode interface, ORIGIN tells where the "
               "interface is: usb (on this machine's USB), shared (the USB panel of the panel "
               "service), socket (a virtual panel of velquon-panel of this user) or virtual (in "
               "the program, with --virtual), WHY tells what keeps it from being opened (for "
               "missing permissions, the udev rule to install).",
       .scriptHelp = "Lists the HID interfaces, as velquon list does."},
      {.name = "show",
       .arguments = {{Kind::File, "FILE"}},
       .contexts = kCommandLine | kScript,
       .options = {Option::Virtual, Option::Trace, Option::Dither, Option::Invert, Option::Priority,
                   Option::Name, Option::For},
       .help = "Shows a picture (PBM, PNG, BMP, ...) on the panel until interrupted. Another "
               "size than 128x64 is scaled to fit, keeping the aspect ratio, and centred on "
               "white: enlarged by repeating pixels, reduced by averaging. Transparent parts are "
               "white. Grey and colour are then dithered by error diffusion (--dither fs, the "
               "default), which gives photos their grey tones; --dither none makes black what is "
               "darker than half brightness, which keeps text, icons and line art sharp. A "
               "black-and-white 128x64 picture is shown exactly as it is, whatever the "
               "dithering.",
       .scriptHelp = "Writes the picture, made as for velquon show, to the driver's Bitmap, "
                     "dithered as the last dither line said (fs before any)."},
      {.name = "play",
       .arguments = {{Kind::File, "FILE"}},
       .contexts = kCommandLine,
       .options = {Option::Virtual, Option::Trace, Option::Dither, Option::Invert, Option::Fps},
       .help = "Plays an animated GIF, PNG (APNG) or WebP picture, or with FILE \"-\" a stream "
               "of binary PBM, PGM or PPM pictures on standard input, each picture fitted as show "
               "fits it and shown for its own time (the file's frame delay; 1/N s of --fps N on "
               "standard input), then ends. Where the panel cannot take the pictures as fast as "
               "they come, those whose time has passed are dropped: the playing keeps time. At "
               "the end it prints the frames shown and dropped and the reports sent a second. "
               "Ordered dithering is the default (--dither ordered): the still parts of a moving "
               "picture stay still and cost no reports. A video, for instance:\n"
               "| ffmpeg -i clip.mp4 -vf scale=128:64 -r 25 -f image2pipe -vcodec pgm - | "
               "velquon play -"},
      {.name = "led",
       .arguments = {{Kind::LedNumber, "N"}, {Kind::OnOff, "on|off"}},
       .contexts = kCommandLine | kScript,
       .options = kScreenOptions,
       .help = "Switches LED N (1 to 5) until interrupted.",
       .scriptHelp = "Switches LED N, 1 to 5 (Led1 .. Led5)."},
      {.name = "listen",
       .contexts = kCommandLine,
       .options = kPanelOptions,
       .help = "Prints the remote-control keys until interrupted, one event a line, with the "
               "RC5 address A, the command C and the toggle bit in decimal:\n"
               "| key press|hold|release address=A command=C toggle=0|1\n"
               "A key is pressed by a new code (the remote flips the toggle bit at each new "
               "press), held by each repeat of its code (every 114 ms while it is held down), "
               "and released 200 ms after its last code, at once when another code comes or the "
               "panel goes away, and at the end; as the C interface's velquon_read_key() gives "
               "them. In a script (run), the keys are printed the same way."},
      {.name = "run",
       .arguments = {{Kind::File, "FILE", true}},
       .contexts = kCommandLine,
       .options = kScreenOptions,
       .help = "Runs a script from FILE, or from standard input (also \"-\"); see the script "
               "commands below. A script in a file (or standard input redirected from one) is "
               "checked whole first: a line that is no valid command, or one for --virtual only "
               "without it, ends it before the panel is touched. Lines from a pipe or a terminal "
               "are checked and run as they come."},
      {.name = "replay",
       .arguments = {{Kind::File, "LOG"}},
       .contexts = kCommandLine,
       .options = {Option::Lcd},
       .help = "Feeds a log of output reports to a fresh panel model and writes its glass to "
               "FILE as PBM (lit pixels black). One report a line, 8 hex bytes separated by "
               "blanks, optionally after \">\"; blank lines, \"#\" comments and the \"<\" and "
               "\">!\" lines of a trace are skipped. Prints the number of reports that the "
               "panel could not make sense of, if any, to standard error."},
      {.name = "remote",
       .contexts = kCommandLine,
       .options = {Option::Keymap, Option::Verbose, Option::Trace},
       .help = "Turns the remote-control keys into key events of the input device \"Velquon "
               "remote\" (through /dev/uinput), for every program, until interrupted. Keys come "
               "from key maps in the kernel's rc_keymap format (TOML, scancode = RC5 address * "
               "256 + command); without --keymap the installed velquon.toml. Waits for a panel "
               "where none is attached. To share the panel with other programs at the same time, "
               "run share instead."},
      {.name = "share",
       .contexts = kCommandLine,
       .options = {Option::Keymap, Option::Verbose, Option::Trace},
       .help = "The panel service velquon-share, under its old name (it runs velquon-share with "
               "these options): holds the USB panel, turns its remote-control keys into key "
               "events of the input device \"Velquon remote\" as remote does, and offers the "
               "panel in /run/velquon-share to the members of group velquon-users, every program "
               "with a screen of its own, until interrupted. Programs find it there by themselves "
               "(velquon show, LCDd's module, the C interface); the panel shows one screen at a "
               "time, by priority, the screens of one priority taking turns. Every code goes to "
               "the input device and to the program whose screen is shown; a [protocols.routes] "
               "table in a key map sends a code to \"device\" or \"holder\" alone, or keeps it "
               "to step through the screens (\"next-screen\", \"previous-screen\"). See "
               "velquon-share --help; the service velquon-share.service runs it as a system user "
               "of its own: systemctl enable --now velquon-share."},
      {.name = "rotate",
       .arguments = {{Kind::OnOff, "on|off"}},
       .contexts = kScript,
       .scriptHelp = "Turns the picture by 180 degrees (Rotate180)."},
      {.name = "ledbits",
       .arguments = {{Kind::Mask, "MASK"}, {Kind::OnOff, "on|off"}},
       .contexts = kScript,
       .scriptHelp = "ChangeLedBits: switches the LEDs of MASK, 0 to 255 in decimal or hex "
                     "(0x8F): LEDs 1-4 are bits 0-3, LED 5 is bit 7."},
      {.name = "dither",
       .arguments = {{Kind::Text, "fs|ordered|none"}},
       .contexts = kScript,
       .scriptHelp = "How the show lines after it make their pictures one bit, as velquon "
                     "show's --dither."},
      {.name = "wait",
       .arguments = {{Kind::Milliseconds, "MS"}},
       .contexts = kScript,
       .scriptHelp = "Runs the event loop for MS milliseconds."},
      {.name = "save",
       .arguments = {{Kind::File, "FILE"}},
       .contexts = kScript,
       .scriptHelp = "Writes the driver's Bitmap as PBM: black pixels 1, all others 0."},
      {.name = "echo",
       .arguments = {{Kind::Text, "TEXT"}},
       .contexts = kScript,
       .scriptHelp = "Prints TEXT (up to a \"#\", which starts a comment here too)."},
      {.name = "plug",
       .arguments = {{Kind::UsbIds, "VVVV:PPPP"}, {Kind::ReportLength, "LEN", true}},
       .contexts = kScript | kVirtualOnly,
       .scriptHelp = "Plugs in a further virtual interface (hex IDs; input report length LEN, "
                     "default 8) with a panel model of its own. Virtual interfaces are numbered "
                     "from 1 in plug order."},
      {.name = "unplug",
       .arguments = {{Kind::InterfaceNumber, "N", true}},
       .contexts = kScript | kVirtualOnly,
       .scriptHelp = "Unplugs virtual interface N; by default the first one still plugged in."},
      {.name = "receive",
       .arguments = {{Kind::HexBytes, "HH"}},
       .contexts = kScript | kVirtualOnly,
       .scriptHelp = "The first virtual interface still plugged in sends this input report. "
                     "Returns once the driver has handled it; an error if it is not read within "
                     "3 s (no panel attached on that interface)."},
      {.name = "lcd",
       .arguments = {{Kind::File, "FILE"}},
       .contexts = kScript | kVirtualOnly,
       .scriptHelp = "Writes the glass of the panel in view as PBM (lit pixels 1): the first "
                     "virtual interface still plugged in, else interface 1."},
      {.name = "leds",
       .contexts = kScript | kVirtualOnly,
       .scriptHelp = "Prints \"leds 1=on|off 2=... 3=... 4=... 5=...\" from that panel."},
  };
  // The vector is const and never grows after this, so references and pointers to its entries,
  // such as those findCommand() hands out, stay good while the program runs. A caller can keep
  // them without copying the entry.
  return commands;
}

// Lists the options without regard to the commands that take them. Which command takes which
// option stands in CommandEntry::options, while the help texts here name the commands by hand
// ("show, play: ..."). Giving an option to a further command therefore means a change in both
// tables, or the help no longer agrees with the synopsis.
const std::vector<OptionEntry>& optionTable() {
  // Fields that are left out become false or an empty view, and an empty view has a meaning:
  // --trace has no value text because it takes no value. --virtual leaves value empty too, but has
  // the suffix "=empty", the one thing that may follow its name. --lcd is the only required option
  // and --keymap the only repeatable one. As above, the initialisers must follow the order of the
  // struct's fields.
  static const std::vector<OptionEntry> options = {
      {.option = Option::Virtual,
       .name = "--virtual",
       .valueSuffix = "=empty",
       .help = "Works on one virtual panel 07C0:1501 (8-byte input reports) inside the program "
               "instead of the panels on USB; --virtual=empty on the virtual backend with "
               "nothing plugged in."},
      {.option = Option::Trace,
       .name = "--trace",
       .help = "Prints every report, in order, from the driver's creation to its end:\n"
               "\t> 02 C2 70 EF 00 00 00 00\tan output report written to a device\n"
               "\t>! 02 C2 70 EF 00 00 00 00\tan output report whose write FAILED (the device "
               "is gone or cannot be opened): it never reached the panel\n"
               "\t< 0C 0C 45 00 00 00 00 00\tan input report, right before the driver handles "
               "it"},
      {.option = Option::Lcd,
       .name = "--lcd",
       .value = "FILE",
       .required = true,
       .help = "replay: the file that gets the glass."},
      {.option = Option::Keymap,
       .name = "--keymap",
       .value = "FILE",
       .repeatable = true,
       .help =
           "remote, share: uses this key map instead of the default one; given again, the later "
           "files' codes override the earlier ones'."},
      {.option = Option::Verbose,
       .name = "--verbose",
       .help = "remote, share: prints each new press as \"code 0xSSSS address=A command=C KEY\" "
               "(\"unmapped\" for a code no key map maps), and the key maps read."},
      {.option = Option::Dither,
       .name = "--dither",
       .value = "fs|ordered|none",
       .help = "show, play: how grey becomes black and white dots:\n"
               "\tfs\tFloyd-Steinberg error diffusion: the finest grey tones, for photos (show's "
               "default); a small change moves dots all around it\n"
               "\tordered\tan 8x8 Bayer matrix laid over the glass: coarser grey, but each dot "
               "depends on its own pixel alone, so that the still parts of a moving picture stay "
               "still and cost no reports (play's default)\n"
               "\tnone\tblack where darker than half brightness: sharp text and line art"},
      {.option = Option::Invert,
       .name = "--invert",
       .help = "show, play: shows the picture's negative, its light parts dark (the margins "
               "and transparent parts stay clear)."},
      {.option = Option::Fps,
       .name = "--fps",
       .value = "N",
       .help = "play -: shows N pictures a second (1 to 1000; 25 when not given)."},
      {.option = Option::Priority,
       .name = "--priority",
       .value = "background|info|foreground|alert",
       .help = "show, led, run: the command's screen where the panel service shares the panel "
               "among programs: the highest priority present is shown, screens of one priority "
               "take turns, and an alert is shown over everything for its time (--for, else the "
               "service's 5 s), then the screens beneath come back. Without it the command is an "
               "info screen; a panel of one program takes no notice."},
      {.option = Option::Name,
       .name = "--name",
       .value = "TEXT",
       .help = "show, led, run: the screen's name in the service's list (velquon list); without "
               "it the service names the screen after the program."},
      {.option = Option::For,
       .name = "--for",
       .value = "SECONDS",
       .help = "show, led, run: ends the command after SECONDS (a number above 0, such as 5 or "
               "2.5), as an interruption would but with status 0; an alert lasts as long. So\n"
               "| velquon show --priority alert --for 5 doorbell.png\n"
               "pops a picture up on the shared panel for five seconds and hands the panel back."},
      {.option = Option::Help,
       .name = "--help",
       .shortName = "-h",
       .help = "Prints the usage, every command and every script command, and exits."},
      {.option = Option::Version,
       .name = "--version",
       .shortName = "-v",
       .help = "Prints the program's name and version (\"velquon 0.1.0\") and exits."},
  };
  // Help and Version need their entries although no command lists them: the short usage and the
  // manual page's synopsis fetch both names through optionEntry(), which throws if one is gone.
  return options;
}

#pragma GCC diagnostic pop

// Finds an entry by its exact name, upper and lower case told apart, among those with the
// context's bit. "rotate" has contexts 2 (kScript), so for kCommandLine, 1, the test 2 & 1 gives 0
// and the result is null. "plug" has 2 | 4 = 6 and is found for kScript, as 6 & 2 is 2, whether or
// not a virtual backend is in use: a caller that cares must ask usedIn(kVirtualOnly) itself.
const CommandEntry* findCommand(std::string_view name, Context context) {
  // Name and context are tested together, so a name that matches in the wrong context does not end
  // the search. Two entries could thus share a name, one for the command line and one for scripts,
  // with different arguments. If their contexts overlapped, the upper one would win.
  for (const CommandEntry& command : commandTable())
    if (command.name == name && command.usedIn(context)) return &command;
  // Null is an ordinary result, for a mistyped word as well as for a script command given on the
  // command line, so the caller must test for it before using the entry.
  return nullptr;
}

// Searches for the entry that carries the option instead of using the enumerator's number as an
// index, so the table can follow the order of the help without regard to the enum's. The result
// refers into the table and stays good as long as it does.
const OptionEntry& optionEntry(Option option) {
  // The first match is returned. A second entry for the same option would never be found here,
  // though the help, which walks the whole table, would still print it.
  for (const OptionEntry& entry : optionTable())
    if (entry.option == option) return entry;
  // Reached when an enumerator exists without an entry in optionTable(). The message gives the
  // number because the enumerator's name is not there at run time: for Option::Lcd, the third one,
  // it would read "option 2 has no entry". When this happens while the manual page is made,
  // GenerateManPage.cpp catches it as a std::exception and exits with 1, which shows the gap at
  // build time.
  throw std::logic_error("option " + std::to_string(static_cast<int>(option)) + " has no entry");
}

}  // namespace tool
