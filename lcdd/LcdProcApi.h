#pragma once

// The driver interface of LCDproc's server LCDd 0.5 (API version "0.5"), as the server built for
// x86-64 lays it out: the structure that the server hands to each driver function, the constants
// of its calls and the server's logging function. Declared here from the server's behaviour; the
// offsets are pinned below because the server and this module must agree on them byte for byte.

#include <cstddef>

extern "C" {

struct lcd_logical_driver;
using Driver = lcd_logical_driver;

struct lcd_logical_driver {
  // Pointers to the module's exported variables, filled in by the server.
  char* api_version;
  int* stay_in_foreground;
  int* supports_multiple;
  char** symbol_prefix;

  // The module's functions, in the server's order; null where the module has none.
  int (*init)(Driver* drvthis);
  void (*close)(Driver* drvthis);
  int (*width)(Driver* drvthis);
  int (*height)(Driver* drvthis);
  int (*cellwidth)(Driver* drvthis);
  int (*cellheight)(Driver* drvthis);
  void (*clear)(Driver* drvthis);
  void (*flush)(Driver* drvthis);
  const char* (*get_key)(Driver* drvthis);
  void (*chr)(Driver* drvthis, int x, int y, char c);
  void (*string)(Driver* drvthis, int x, int y, const char* text);
  void (*vbar)(Driver* drvthis, int x, int y, int len, int promille, int options);
  void (*hbar)(Driver* drvthis, int x, int y, int len, int promille, int options);
  void (*num)(Driver* drvthis, int x, int num);
  void (*heartbeat)(Driver* drvthis, int state);
  int (*icon)(Driver* drvthis, int x, int y, int icon);
  void (*cursor)(Driver* drvthis, int x, int y, int type);
  void (*set_char)(Driver* drvthis, int n, unsigned char* dat);
  int (*get_free_chars)(Driver* drvthis);
  int (*get_contrast)(Driver* drvthis);
  void (*set_contrast)(Driver* drvthis, int promille);
  int (*get_brightness)(Driver* drvthis, int state);
  void (*set_brightness)(Driver* drvthis, int state, int promille);
  void (*backlight)(Driver* drvthis, int on);
  void (*output)(Driver* drvthis, int state);
  const char* (*get_info)(Driver* drvthis);

  // Filled in by the server.
  char* name;  // the driver's name, also its config section
  char* filename;
  void* module_handle;
  void* private_data;  // set through store_private_ptr
  int (*store_private_ptr)(Driver* driver, void* private_data);

  // The server's configuration, read by section and key; skip picks the n-th of repeated keys.
  short (*config_get_bool)(const char* section, const char* key, int skip, short default_value);
  long (*config_get_int)(const char* section, const char* key, int skip, long default_value);
  double (*config_get_float)(const char* section, const char* key, int skip, double default_value);
  const char* (*config_get_string)(const char* section, const char* key, int skip,
                                   const char* default_value);
  int (*config_has_section)(const char* section);
  int (*config_has_key)(const char* section, const char* key);

  void (*request_display_width)();
  void (*request_display_height)();
};

// The server's log: Level one of the RPT_ values, then a printf format and its arguments.
void report(const int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // extern "C"

static_assert(offsetof(Driver, api_version) == 0);
static_assert(offsetof(Driver, stay_in_foreground) == 8);
static_assert(offsetof(Driver, supports_multiple) == 16);
static_assert(offsetof(Driver, symbol_prefix) == 24);
static_assert(offsetof(Driver, init) == 32);
static_assert(offsetof(Driver, get_key) == 96);
static_assert(offsetof(Driver, output) == 224);
static_assert(offsetof(Driver, get_info) == 232);
static_assert(offsetof(Driver, name) == 240);
static_assert(offsetof(Driver, filename) == 248);
static_assert(offsetof(Driver, module_handle) == 256);
static_assert(offsetof(Driver, private_data) == 264);
static_assert(offsetof(Driver, store_private_ptr) == 272);
static_assert(offsetof(Driver, config_get_bool) == 280);
static_assert(offsetof(Driver, config_has_key) == 320);
static_assert(offsetof(Driver, request_display_width) == 328);
static_assert(offsetof(Driver, request_display_height) == 336);
static_assert(sizeof(Driver) == 344);

namespace lcdproc {

// report() levels.
inline constexpr int kReportCritical = 0;
inline constexpr int kReportError = 1;
inline constexpr int kReportWarning = 2;
inline constexpr int kReportNotice = 3;
inline constexpr int kReportInfo = 4;
inline constexpr int kReportDebug = 5;

// Bar options (vbar, hbar): direction in the low bits, pattern and percentage flag above.
inline constexpr int kBarPositive = 0x001;
inline constexpr int kBarNegative = 0x002;

// heartbeat() states.
inline constexpr int kHeartbeatOff = 0;
inline constexpr int kHeartbeatOn = 1;

// icon() codes.
inline constexpr int kIconBlockFilled = 0x100;
inline constexpr int kIconHeartOpen = 0x108;
inline constexpr int kIconHeartFilled = 0x109;
inline constexpr int kIconArrowUp = 0x110;
inline constexpr int kIconArrowDown = 0x111;
inline constexpr int kIconArrowLeft = 0x112;
inline constexpr int kIconArrowRight = 0x113;
inline constexpr int kIconCheckboxOff = 0x120;
inline constexpr int kIconCheckboxOn = 0x121;
inline constexpr int kIconCheckboxGray = 0x122;
inline constexpr int kIconSelectorAtLeft = 0x128;
inline constexpr int kIconSelectorAtRight = 0x129;
inline constexpr int kIconEllipsis = 0x130;
inline constexpr int kIconStop = 0x200;
inline constexpr int kIconPause = 0x201;
inline constexpr int kIconPlay = 0x202;
inline constexpr int kIconPlayReverse = 0x203;
inline constexpr int kIconFastForward = 0x204;
inline constexpr int kIconFastReverse = 0x205;
inline constexpr int kIconNext = 0x206;
inline constexpr int kIconPrevious = 0x207;
inline constexpr int kIconRecord = 0x208;

}  // namespace lcdproc
