/* Test support: the C interface driven line by line from standard input, for the tests that
 * check what reaches a panel. One command a line, one answer a line (a list ends with "end"):
 *
 *   list                      panel path=P location=L serial=S origin=O kind=XXXX usable=0|1
 *                             problem=TEXT ... then end
 *   open [PATH] | open-serial S | open-first
 *                             opened, or error TEXT
 *   frame HEX                 a frame of 1024 bytes as 2048 hex digits: ok, or error TEXT
 *   frame-length N            a frame of N zero bytes: ok, or error TEXT
 *   leds N | rotate N | display N
 *                             ok, or error TEXT
 *   attached                  attached 0|1 TEXT
 *   key TIMEOUT_MS            key press|hold|release ADDRESS COMMAND TOGGLE, screen shown|hidden,
 *                             or nokey
 *   screen P MS [NAME]        velquon_set_screen(): priority P, alert duration MS: ok, or error
 *   shownow                   velquon_show_now(): ok, or error TEXT
 *   close                     closed
 *   release                   released (the panel given back as it is)
 *   null                      the calls with a NULL handle: null ok, or null wrong WHAT
 *   picture F W H D FLAGS HEX velquon_show_picture() of a picture in format F (enum
 *                             velquon_pixel_format), W x H pixels given in hex, row after row
 *                             without padding, dithering D: ok, or error TEXT
 *   fit F W H D FLAGS HEX     velquon_fit_picture() of such a picture, without a panel:
 *                             frame HEX (2048 digits), or error TEXT
 *   kind                      kind N: velquon_error_kind() of the handle (of this thread when
 *                             none is open)
 *   copy SIZE                 copy LENGTH TEXT: velquon_error_copy() into a buffer of SIZE bytes
 *   where                     where TEXT: velquon_where_looked()
 *   woken-wait                a thread waits for a key without a timeout, this one wakes it and
 *                             joins it: woken RESULT (what velquon_read_key() returned)
 *
 * Built as C, so that the header is checked as C programs see it. */

#include <velquon/panel.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static velquon_panel *panel;

static void answer_error(const char *message) {
  printf("error %s\n", message);
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static void list(void) {
  struct velquon_panel_info *panels = velquon_enumerate(), *info;
  if (!panels && velquon_error(NULL)[0]) {
    answer_error(velquon_error(NULL));
    return;
  }
  for (info = panels; info; info = info->next)
    printf("panel path=%s location=%s serial=%s origin=%s kind=%04X usable=%d problem=%s\n",
           info->path, info->location, info->serial_number, info->origin, info->product_id,
           info->usable, info->problem);
  velquon_free_enumeration(panels);
  printf("end\n");
}

static void opened(velquon_panel *handle) {
  if (panel) velquon_close(panel);
  panel = handle;
  if (panel)
    printf("opened\n");
  else
    answer_error(velquon_error(NULL));
}

static void result(int status) {
  if (status == 0)
    printf("ok\n");
  else
    answer_error(velquon_error(panel));
}

static void frame(const char *hex) {
  unsigned char bytes[VELQUON_FRAME_BYTES];
  size_t i;
  if (strlen(hex) != 2 * VELQUON_FRAME_BYTES) {
    answer_error("the test gave no frame of 2048 hex digits");
    return;
  }
  for (i = 0; i < VELQUON_FRAME_BYTES; ++i)
    bytes[i] = (unsigned char)(hex_digit(hex[2 * i]) << 4 | hex_digit(hex[2 * i + 1]));
  result(velquon_write_frame(panel, bytes, sizeof bytes));
}

/* A picture of the picture and fit commands: its pixels in Pixels (at most Size bytes). Returns
 * 0, or -1 after answering an error. */
static int picture_of(char *text, int *format, int *width, int *height, int *dither,
                      unsigned *flags, unsigned char *pixels, size_t size, size_t *stride) {
  static const int bytes_per_pixel[] = {0, 1, 2, 3, 4};
  int used = 0;
  size_t length, i;
  if (sscanf(text, "%d %d %d %d %u %n", format, width, height, dither, flags, &used) != 5) {
    answer_error("the test gave no picture");
    return -1;
  }
  text += used;
  length = strlen(text) / 2;
  if (length > size) {
    answer_error("the test's picture is too large for the driver");
    return -1;
  }
  for (i = 0; i < length; ++i)
    pixels[i] = (unsigned char)(hex_digit(text[2 * i]) << 4 | hex_digit(text[2 * i + 1]));
  /* The stride of rows without padding; for an unknown format the library is to refuse it. */
  *stride = (size_t)*width * (size_t)(*format >= 1 && *format <= 4 ? bytes_per_pixel[*format] : 1);
  return 0;
}

static void picture(char *text, int fit_only) {
  static unsigned char pixels[2048];
  unsigned char bytes[VELQUON_FRAME_BYTES];
  int format, width, height, dither;
  unsigned flags;
  size_t stride, i;
  if (picture_of(text, &format, &width, &height, &dither, &flags, pixels, sizeof pixels, &stride))
    return;
  if (!fit_only) {
    result(velquon_show_picture(panel, pixels, width, height, stride, format, dither, flags));
    return;
  }
  if (velquon_fit_picture(pixels, width, height, stride, format, dither, flags, bytes,
                          sizeof bytes) != 0) {
    answer_error(velquon_error(NULL));
    return;
  }
  printf("frame ");
  for (i = 0; i < sizeof bytes; ++i) printf("%02x", bytes[i]);
  printf("\n");
}

/* The calls that take a handle fail cleanly, with a message, when they are given none. */
static void null_handle(void) {
  unsigned char bytes[VELQUON_FRAME_BYTES] = {0};
  struct velquon_key_event key;
  const char *wrong = NULL;
  if (velquon_write_frame(NULL, bytes, sizeof bytes) != -1) wrong = "write_frame";
  if (velquon_set_leds(NULL, 1) != -1) wrong = "set_leds";
  if (velquon_set_rotation(NULL, 1) != -1) wrong = "set_rotation";
  if (velquon_set_display(NULL, 1) != -1) wrong = "set_display";
  if (velquon_attached(NULL) != -1) wrong = "attached";
  if (velquon_read_key(NULL, &key, 0) != -1) wrong = "read_key";
  if (velquon_set_screen(NULL, VELQUON_PRIORITY_INFO, "x", 0) != -1) wrong = "set_screen";
  if (velquon_show_now(NULL) != -1) wrong = "show_now";
  if (velquon_show_picture(NULL, bytes, 1, 1, 1, VELQUON_PIXELS_GREY, VELQUON_DITHER_NONE, 0) != -1)
    wrong = "show_picture";
  if (velquon_wake(NULL) != -1) wrong = "wake";
  if (velquon_list_screens(NULL) != NULL) wrong = "list_screens";
  if (velquon_list_screens("") != NULL) wrong = "list_screens of \"\"";
  if (strcmp(velquon_error(NULL), "no panel given") != 0) wrong = "the message";
  if (velquon_error_kind(NULL) != VELQUON_ERROR_INVALID_ARGUMENT) wrong = "the kind";
  velquon_close(NULL);
  velquon_release(NULL);
  velquon_free_enumeration(NULL);
  velquon_free_screens(NULL);
  if (wrong)
    printf("null wrong %s\n", wrong);
  else
    printf("null ok\n");
}

static void *wait_for_key(void *result) {
  struct velquon_key_event key;
  *(int *)result = velquon_read_key(panel, &key, -1);
  return NULL;
}

static void woken_wait(void) {
  pthread_t waiter;
  int got = -100;
  if (pthread_create(&waiter, NULL, wait_for_key, &got) != 0) {
    answer_error("no thread");
    return;
  }
  /* Whether the thread waits already or is about to: the wake is not lost. */
  if (velquon_wake(panel) != 0) answer_error(velquon_error(panel));
  pthread_join(waiter, NULL);
  printf("woken %d\n", got);
}

static void copy_error(size_t size) {
  static char buffer[8192];
  const size_t length = velquon_error_copy(panel, size ? buffer : NULL, size);
  printf("copy %lu %s\n", (unsigned long)length, size ? buffer : "");
}

int main(void) {
  static char line[8192];
  setvbuf(stdout, NULL, _IOLBF, 0);
  while (fgets(line, sizeof line, stdin)) {
    char *argument;
    line[strcspn(line, "\r\n")] = '\0';
    argument = strchr(line, ' ');
    if (argument) *argument++ = '\0';
    if (strcmp(line, "list") == 0) {
      list();
    } else if (strcmp(line, "open") == 0) {
      opened(velquon_open(argument));
    } else if (strcmp(line, "open-serial") == 0) {
      opened(velquon_open_serial(argument));
    } else if (strcmp(line, "open-first") == 0) {
      opened(velquon_open_first());
    } else if (strcmp(line, "frame") == 0) {
      frame(argument ? argument : "");
    } else if (strcmp(line, "frame-length") == 0) {
      static unsigned char bytes[2 * VELQUON_FRAME_BYTES];
      result(velquon_write_frame(panel, bytes, (size_t)strtoul(argument ? argument : "0", NULL, 10)));
    } else if (strcmp(line, "leds") == 0) {
      result(velquon_set_leds(panel, (unsigned)strtoul(argument ? argument : "0", NULL, 0)));
    } else if (strcmp(line, "rotate") == 0) {
      result(velquon_set_rotation(panel, atoi(argument ? argument : "0")));
    } else if (strcmp(line, "display") == 0) {
      result(velquon_set_display(panel, atoi(argument ? argument : "1")));
    } else if (strcmp(line, "attached") == 0) {
      const int attached = velquon_attached(panel);
      if (attached == 1)
        printf("attached 1\n");
      else
        printf("attached %d %s\n", attached, velquon_error(panel));
    } else if (strcmp(line, "key") == 0) {
      struct velquon_key_event key;
      const int got = velquon_read_key(panel, &key, atoi(argument ? argument : "0"));
      static const char *const actions[] = {"?", "press", "hold", "release"};
      if (got == 1 && (key.action == VELQUON_SCREEN_SHOWN || key.action == VELQUON_SCREEN_HIDDEN))
        printf("screen %s %d %d %d\n", key.action == VELQUON_SCREEN_SHOWN ? "shown" : "hidden",
               key.address, key.command, key.toggle);
      else if (got == 1)
        printf("key %s %d %d %d\n", actions[key.action >= 1 && key.action <= 3 ? key.action : 0],
               key.address, key.command, key.toggle);
      else if (got == 0)
        printf("nokey\n");
      else
        answer_error(velquon_error(panel));
    } else if (strcmp(line, "screen") == 0) {
      char *rest = NULL;
      const long priority = strtol(argument ? argument : "", &rest, 10);
      const unsigned long duration = strtoul(rest, &rest, 10);
      if (*rest == ' ') ++rest;
      result(velquon_set_screen(panel, (int)priority, *rest ? rest : NULL, (unsigned)duration));
    } else if (strcmp(line, "shownow") == 0) {
      result(velquon_show_now(panel));
    } else if (strcmp(line, "close") == 0) {
      velquon_close(panel);
      panel = NULL;
      printf("closed\n");
    } else if (strcmp(line, "release") == 0) {
      velquon_release(panel);
      panel = NULL;
      printf("released\n");
    } else if (strcmp(line, "picture") == 0 || strcmp(line, "fit") == 0) {
      picture(argument ? argument : "", line[0] == 'f');
    } else if (strcmp(line, "null") == 0) {
      null_handle();
    } else if (strcmp(line, "kind") == 0) {
      printf("kind %d\n", velquon_error_kind(panel));
    } else if (strcmp(line, "copy") == 0) {
      size_t size = (size_t)strtoul(argument ? argument : "0", NULL, 10);
      copy_error(size < 8192 ? size : 8192);
    } else if (strcmp(line, "where") == 0) {
      printf("where %s\n", velquon_where_looked());
    } else if (strcmp(line, "woken-wait") == 0) {
      woken_wait();
    } else if (line[0]) {
      printf("error unknown command %s\n", line);
    }
  }
  velquon_close(panel);
  return 0;
}
