/* velquon-c-example: shows a 128x64 PBM picture on the Velquon panel through the C interface and
 * prints the keys pressed on its remote control, until the standby key (12) is pressed.
 *
 *   velquon-c-example picture.pbm
 *
 * Build it against the installed library with CMake (CMakeLists.txt) or with pkg-config
 * (Makefile). A PBM's raster is the panel's frame as it is: 16 bytes a row, the leftmost pixel in
 * the most significant bit, a 1 black, which the panel shows lit. */

#include <velquon/panel.h>

#include <stdio.h>
#include <string.h>

#define STANDBY_KEY 12

/* Reads a binary PBM (P4) of 128x64 pixels into Frame; returns 0, or -1 with a message. */
static int read_picture(const char *path, unsigned char frame[VELQUON_FRAME_BYTES]) {
  FILE *file = fopen(path, "rb");
  int width = 0, height = 0, c;
  if (!file) {
    perror(path);
    return -1;
  }
  if (fgetc(file) != 'P' || fgetc(file) != '4') goto not_pbm;
  /* Width and height, between blanks and comments; one blank after the height. */
  for (int *number = &width; number; number = number == &width ? &height : NULL) {
    while ((c = fgetc(file)) == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#')
      if (c == '#')
        while ((c = fgetc(file)) != '\n' && c != EOF) continue;
    if (c < '0' || c > '9') goto not_pbm;
    for (; c >= '0' && c <= '9'; c = fgetc(file)) *number = *number * 10 + (c - '0');
  }
  if (width != VELQUON_WIDTH || height != VELQUON_HEIGHT) {
    fprintf(stderr, "%s: the picture is %dx%d; the panel shows 128x64\n", path, width, height);
    fclose(file);
    return -1;
  }
  if (fread(frame, 1, VELQUON_FRAME_BYTES, file) != VELQUON_FRAME_BYTES) goto not_pbm;
  fclose(file);
  return 0;
not_pbm:
  fprintf(stderr, "%s: not a binary PBM picture (P4)\n", path);
  fclose(file);
  return -1;
}

int main(int argc, char **argv) {
  unsigned char frame[VELQUON_FRAME_BYTES];
  velquon_panel *panel;
  struct velquon_key_event key;

  if (argc != 2) {
    fprintf(stderr, "usage: velquon-c-example PICTURE.pbm\n");
    return 2;
  }
  if (read_picture(argv[1], frame) != 0) return 1;

  /* The first panel that can be used; the handle follows it across unplugging. */
  panel = velquon_open_first();
  if (!panel) {
    fprintf(stderr, "velquon-c-example: %s\n", velquon_error(NULL));
    return 1;
  }
  if (velquon_write_frame(panel, frame, sizeof frame) != 0 || velquon_set_leds(panel, 0x01) != 0) {
    fprintf(stderr, "velquon-c-example: %s\n", velquon_error(panel));
    velquon_close(panel);
    return 1;
  }
  printf("showing %s; press keys on the remote control, standby (12) to quit\n", argv[1]);
  fflush(stdout);

  while (velquon_read_key(panel, &key, -1) == 1) {
    if (key.action != VELQUON_KEY_PRESS) continue;
    printf("key press address=%d command=%d toggle=%d\n", key.address, key.command, key.toggle);
    fflush(stdout);
    if (key.command == STANDBY_KEY) break;
  }
  /* Leaves the panel blank and dark. */
  velquon_close(panel);
  return 0;
}
