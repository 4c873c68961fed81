/** @file
 * The Velquon panel for every program: a C interface to the USB graphic display panel (a 128x64
 * monochrome LCD, five LEDs and an RC5 infrared receiver behind one USB HID interface with 8-byte
 * reports), and to the virtual panels that velquon-panel offers.
 *
 * A program lists the panels, opens one, writes 128x64 one-bit frames and LED states to it and
 * reads the remote control's keys. A handle follows its panel when it is unplugged and plugged in
 * again: what is written meanwhile is kept, and the panel gets the whole picture and the LEDs back
 * when it comes. Closing the handle leaves the panel blank and dark.
 *
 * Threads. Every function may be called from any thread. The calls on one handle are serialised,
 * except that velquon_read_key() waits without holding up the others: one thread may wait for
 * keys while another writes frames. A handle must not be closed while another thread is still
 * inside a call on it: velquon_wake() ends another thread's wait for keys, so that it can leave
 * (and be joined) before the handle is closed. Each handle keeps a thread of its own that reads the panel and follows it
 * across unplugging; it ends with velquon_close().
 *
 * Errors. A function that fails returns -1 (or NULL) and leaves a message, in English, that
 * velquon_error() gives, and its kind, that velquon_error_kind() gives: of the handle, or of the
 * calling thread for calls without a handle (and for a NULL handle). Both stay until the next
 * failing call that leaves one there. velquon_error_copy() copies the message into the caller's
 * buffer, which stays valid whatever other calls come.
 *
 * Blocking. Writing frames and LEDs sends the panel's reports before the call returns: a USB
 * control transfer each (a frame that changes everywhere takes about 200 of them, one that
 * changes little a handful), or a write to a virtual panel's socket bounded to half a second.
 * While the panel is unplugged these calls only store and return at once.
 */
#ifndef VELQUON_PANEL_H
#define VELQUON_PANEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The glass: 128 columns by 64 rows. A frame is 1024 bytes: 64 rows of 16 bytes, the top row
 * first, each byte eight pixels with the most significant bit leftmost, a set bit lit (dark on
 * the glass). This is the packed one-bit form of image libraries: Pillow's mode "1" tobytes() of
 * a picture where white (1) is a lit pixel, a PBM file's raster. */
/** The glass's width in pixels. */
#define VELQUON_WIDTH 128
/** The glass's height in pixels. */
#define VELQUON_HEIGHT 64
/** The bytes of a frame: 64 rows of 16 bytes, the top row first, the most significant bit
 * leftmost, a set bit lit (dark on the glass); Pillow's mode "1" tobytes(), a PBM raster. */
#define VELQUON_FRAME_BYTES 1024

/** The number of LEDs: bit n of a mask lights LED n + 1. */
#define VELQUON_LED_COUNT 5
/** The mask that lights all five LEDs. */
#define VELQUON_ALL_LEDS 0x1Fu

/** One panel as velquon_enumerate() finds it. The strings are UTF-8 and never NULL ("" where
 * there is nothing to tell). */
struct velquon_panel_info {
  char *path;           /**< the interface's path: what velquon_open() takes */
  char *location;       /**< where it is attached, kept when it is plugged in there again (a USB
                             port; the directory that a virtual panel offers itself in);
                             velquon_open() takes it too */
  char *serial_number;  /**< the USB serial number; "" where there is none */
  char *product_name;   /**< the product's name, as the device or velquon-panel gives it */
  char *origin;         /**< "usb"; "shared" for the USB panel that the panel service shares;
                             "socket" for a virtual panel (velquon-panel) */
  unsigned short vendor_id;  /**< the USB vendor ID */
  unsigned short product_id; /**< the panel's kind: 0x1500 (vendor 0x07C0) or 0x1501 */
  int usable;           /**< 1 when this process can open it now, else 0 */
  char *problem;        /**< why it cannot be opened now (held by another program, this program
                             has it open already, no access); "" when usable */
  struct velquon_panel_info *next; /**< the next panel, or NULL */
};

/** The panels present, in the order velquon_open_first() tries them: USB panels first, then
 * virtual panels. A USB interface with the panel's IDs that this user cannot read (no permission,
 * claimed by another program) is listed too, unusable, with why. Returns NULL when there is none
 * (velquon_error(NULL) is then "", velquon_where_looked() tells where they were looked for) or when
 * listing failed (velquon_error(NULL) says why). Free the list with velquon_free_enumeration().
 * Blocks while the panels are listed and asked whether they are held (about a second at most for
 * a virtual panel that does not answer). */
struct velquon_panel_info *velquon_enumerate(void);
/** Frees a list of velquon_enumerate(); NULL is allowed. Does not block. */
void velquon_free_enumeration(struct velquon_panel_info *panels);

/** An open panel: a handle of velquon_open() and its kin, freed by velquon_close() or
 * velquon_release(). */
typedef struct velquon_panel velquon_panel;

/** Opens the panel at Path (a path or a location as velquon_enumerate() gives them), or the first
 * usable panel when Path is NULL or "". Opening takes the panel and clears it: the glass blank,
 * the LEDs dark. Returns NULL when there is no such panel or it cannot be used (another program
 * holds it, this program has it open already, no permission), with the reason in
 * velquon_error(NULL) and its kind in velquon_error_kind(NULL); when none was found the reason
 * says where the library looked and what puts a panel there. Blocks while the panel is found,
 * opened and cleared (about a second at most). */
velquon_panel *velquon_open(const char *path);
/** Opens the panel with the USB serial number Serial, as velquon_open() does. */
velquon_panel *velquon_open_serial(const char *serial);
/** Opens the first usable panel: velquon_open(NULL). */
velquon_panel *velquon_open_first(void);

/** Leaves the panel blank and dark (all LEDs off, its modes off), gives it back and frees the
 * handle; NULL is allowed. Blocks while the reports are written and the handle's thread ends
 * (a fraction of a second). */
void velquon_close(velquon_panel *panel);

/** Gives the panel back as it is, its picture and LEDs left on it (for a program that leaves
 * something to see when it ends), and frees the handle; NULL is allowed. Sends nothing; blocks
 * while the handle's thread ends (a fraction of a second). */
void velquon_release(velquon_panel *panel);

/** Shows Frame (VELQUON_FRAME_BYTES bytes, see above; Length must be that) on the glass, sending
 * only the column bytes that differ from what it shows. While the panel is unplugged the frame is
 * kept and shown when it comes back. Returns 0, or -1 for a wrong length or a NULL argument.
 * Blocks while the reports are written. */
int velquon_write_frame(velquon_panel *panel, const unsigned char *frame, size_t length);

/** @name Pictures
 * A picture of any size, in rows of 8-bit grey, grey and alpha, RGB or RGBA pixels, made into a
 * frame: scaled to fit the glass keeping its aspect ratio and centred (enlarged by repeating
 * pixels, so that pixel art and icons stay crisp; reduced by averaging), colours counted by their
 * brightness (11:16:5 of red, green and blue), transparent parts and the margins clear, then made
 * one bit by the dithering chosen. These are the pictures of `velquon show` and Python's
 * Panel.show(). Added in 0.2.0 (version node VELQUON_PANEL_0.2).
 * @{ */

/** The layout of a picture's pixels: 8 bits a channel, in this order, alpha not premultiplied
 * (0 transparent, 255 opaque), grey 0 black to 255 white. */
enum velquon_pixel_format {
  VELQUON_PIXELS_GREY = 1,       /**< one byte a pixel */
  VELQUON_PIXELS_GREY_ALPHA = 2, /**< grey, alpha */
  VELQUON_PIXELS_RGB = 3,        /**< red, green, blue */
  VELQUON_PIXELS_RGBA = 4        /**< red, green, blue, alpha */
};

/** How grey becomes lit and clear dots. */
enum velquon_dither {
  /** Lit where darker than half brightness: sharp text, icons and line art, no grey. */
  VELQUON_DITHER_NONE = 0,
  /** Floyd-Steinberg error diffusion: the best grey tones for photos. A small change of the
   * picture moves dots all around it, so that a moving picture costs many changed bytes. */
  VELQUON_DITHER_FLOYD_STEINBERG = 1,
  /** An 8x8 Bayer matrix laid over the glass: coarser grey, but each dot depends on its own
   * pixel alone, so that the still parts of a moving picture stay still (fewer bytes to send). */
  VELQUON_DITHER_ORDERED = 2
};

/** A flag of velquon_fit_picture() and velquon_show_picture(): the picture turned into its
 * negative, light parts lit and dark parts clear (transparent parts and the margins stay
 * clear). */
#define VELQUON_FIT_INVERT 1u

/** Makes a picture into a frame (see the frame's layout above).
 * @param pixels the picture's first row; may be NULL when Width or Height is 0 (the frame is
 *   then blank)
 * @param width, height the picture's size in pixels, not negative; any size (the pixels are read
 *   in place, once at most, and not copied)
 * @param stride bytes from the start of one row to the next, at least Width times the pixel's
 *   bytes
 * @param format an enum velquon_pixel_format
 * @param dither an enum velquon_dither
 * @param flags 0 or VELQUON_FIT_INVERT
 * @param frame where the frame is stored
 * @param length Frame's length: VELQUON_FRAME_BYTES
 * @return 0, or -1 for an unknown format, dithering or a bad buffer (negative size, NULL
 *   pixels, a stride shorter than a row, a wrong Length), the reason in velquon_error(NULL)
 *
 * Threads: any thread; needs no panel. Does not block: its time grows with the picture's pixels
 * (about a second for a picture of a few hundred million). */
int velquon_fit_picture(const unsigned char *pixels, int width, int height, size_t stride,
                        int format, int dither, unsigned int flags, unsigned char *frame,
                        size_t length);

/** Shows a picture on the glass: velquon_fit_picture(), then velquon_write_frame().
 * @param panel an open panel
 * @param pixels, width, height, stride, format, dither, flags as for velquon_fit_picture()
 * @return 0, or -1 for a NULL handle (the reason in velquon_error(NULL)) or a picture that
 *   velquon_fit_picture() refuses (the reason in velquon_error(Panel))
 *
 * Threads and blocking: as velquon_write_frame(), after the time the fitting takes. */
int velquon_show_picture(velquon_panel *panel, const unsigned char *pixels, int width,
                         int height, size_t stride, int format, int dither, unsigned int flags);

/** @} */

/** Lights LED n + 1 for each bit n of Leds (n = 0..4; other bits are ignored) and puts out the
 * others. Kept while the panel is away. Returns 0, or -1 for a NULL handle. Blocks while the one
 * report is written (none when nothing changes). */
int velquon_set_leds(velquon_panel *panel, unsigned int leds);

/** Turns the picture on the glass by 180 degrees (Rotate180 non-zero) or upright again, for a
 * panel mounted upside down; frames are written upright either way. Returns 0, or -1 for a NULL
 * handle. Blocks while the changed column bytes are written. */
int velquon_set_rotation(velquon_panel *panel, int rotate180);

/** Switches the glass off (On zero), keeping its picture, or on again. Kept while the panel is
 * away. Returns 0, or -1 for a NULL handle. Blocks for the two reports. */
int velquon_set_display(velquon_panel *panel, int on);

/** 1 while the panel is plugged in and held by this handle, 0 while it is away (the handle waits
 * for it), -1 for a NULL handle. Does not block. */
int velquon_attached(velquon_panel *panel);

/** What a key of the remote control did. A key is pressed, then held for as long as the remote
 * repeats its code (every 114 ms), and released a fifth of a second after the last code, at once
 * when the panel is unplugged. A new press of the same key (the remote flips its toggle bit) or
 * another key releases the held key first. */
enum velquon_key_action {
  VELQUON_KEY_PRESS = 1,   /**< the key went down */
  VELQUON_KEY_HOLD = 2,    /**< the key is held: the remote repeated its code */
  VELQUON_KEY_RELEASE = 3  /**< the key went up */
};

/** A key event of velquon_read_key(). */
struct velquon_key_event {
  int action;             /**< enum velquon_key_action */
  unsigned char address;  /**< the RC5 address (system) 0..31: 0 for a TV remote */
  unsigned char command;  /**< the RC5 command 0..127 */
  unsigned char toggle;   /**< the RC5 toggle bit, 0 or 1: it flips with each new press */
};

/** Waits at most TimeoutMs milliseconds (0: does not wait; negative: until a key comes) for the
 * next key event and stores it in Event. Events are kept in order while nobody reads them (the
 * oldest go beyond 1024). Returns 1 with an event, 0 when none came in time, VELQUON_KEY_WOKEN
 * (2) when velquon_wake() ended the wait, -1 for a NULL argument. Blocks for the wait only;
 * other calls on the handle go on meanwhile. */
int velquon_read_key(velquon_panel *panel, struct velquon_key_event *event, int timeout_ms);

/** The last error of the handle, or for a NULL handle the calling thread's last error of a call
 * without a handle; "" when there was none. Does not block.
 *
 * The string is the handle's own (the thread's own for NULL): the next failing call that leaves a
 * message in the same place frees it, from any thread for a handle. Read it after the call that
 * failed has returned and before the next call on the handle; do not pass it alongside that call,
 * as in printf("%d %s", velquon_write_frame(p, ...), velquon_error(p)), where C evaluates the
 * arguments in either order and may read a freed string. Where other threads use the handle, or
 * the message is kept, copy it with velquon_error_copy(). */
const char *velquon_error(velquon_panel *panel);

/** The library's version, "MAJOR.MINOR.PATCH". Does not block. */
const char *velquon_version(void);

/* The calls below came with the version node VELQUON_PANEL_0.2 of the library (package version
 * 0.2.0), as did the pictures' calls; the others keep VELQUON_PANEL_0. */

/** What kind of trouble the last failing call met, as velquon_error_kind() gives it. Programs act
 * on the kind (wait for a holder to let go, ask the user to join a group, to plug a panel in) and
 * show the message of velquon_error(). */
enum velquon_error_kind {
  VELQUON_ERROR_NONE = 0,             /**< no call failed */
  VELQUON_ERROR_OTHER = 1,            /**< none of the kinds below */
  VELQUON_ERROR_NOT_FOUND = 2,        /**< no panel there: none present, or none that matches */
  VELQUON_ERROR_NO_PERMISSION = 3,    /**< this user may not use it (device rights, the group) */
  VELQUON_ERROR_BUSY = 4,             /**< another program holds it, or this program has it
                                           open already (through another handle) */
  VELQUON_ERROR_INVALID_ARGUMENT = 5  /**< a NULL or wrong argument */
};

/** The kind of the error that velquon_error() gives for the same place.
 *
 * @param panel a handle, or NULL for the calling thread's last error of a call without a handle
 * @return an enum velquon_error_kind: VELQUON_ERROR_NONE when there was none. Stays until the next
 *     failing call that leaves an error in the same place. Does not block. */
int velquon_error_kind(velquon_panel *panel);

/** Copies the message of velquon_error() into the caller's Buffer, so that it stays valid
 * whatever calls come next, from any thread.
 *
 * @param panel a handle, or NULL for the calling thread's last error of a call without a handle
 * @param buffer where the message goes, always ended by a NUL when Size is not 0; may be NULL
 *     with Size 0 to learn the length
 * @param size the bytes Buffer has room for; a longer message is cut before a whole UTF-8
 *     character
 * @return the message's whole length in bytes, without the NUL: the message was cut when it is
 *     Size or more. Does not block. */
size_t velquon_error_copy(velquon_panel *panel, char *buffer, size_t size);

/** What velquon_read_key() returns when velquon_wake() made it return without an event. */
#define VELQUON_KEY_WOKEN 2

/** Wakes a thread that waits in velquon_read_key() on the handle: that call returns
 * VELQUON_KEY_WOKEN at once, without an event. When no thread waits, the next call of
 * velquon_read_key() on the handle returns VELQUON_KEY_WOKEN instead, so a wake that comes just
 * before the wait begins is not lost; an event already there is still given first, and a wake
 * wakes one call only.
 *
 * This is how a program ends a thread that waits for keys without a timeout before it closes the
 * handle (closing is not allowed while another thread is inside a call on it): it calls
 * velquon_wake(), lets the waiting thread see the result and leave, joins it, and then closes.
 *
 * Threads: may be called from any thread, also while another is inside any call on the handle;
 * not from a signal handler (it takes a lock).
 *
 * @param panel the handle whose wait is to end
 * @return 0, or -1 for a NULL handle. Does not block. */
int velquon_wake(velquon_panel *panel);

/** Where velquon_open() and velquon_enumerate() look for panels on this machine and what makes one
 * appear there (plugging a panel in, starting velquon-panel, joining the group of the shared
 * panel), in English, for a program that found none to tell its user. velquon_open() adds the
 * same to its message when it found no panel.
 *
 * @return a string of the calling thread, valid until its next call of this function. Does not
 *     block. */
const char *velquon_where_looked(void);

/** @name Screens on the shared panel
 * The panel service shares one USB panel among the programs of its group, each on a screen of its
 * own: every program draws, sets LEDs and reads keys as if the panel were its own, and the service
 * shows one screen at a time, the one of the highest priority present; screens of one priority
 * take turns, and an alert lasts its time, then the screens beneath come back. A program that sets
 * nothing is an info screen named after its process. On a panel of one program (a USB panel, a
 * virtual panel of velquon-panel) these calls are kept and do nothing else. Added in 0.2.0
 * (version node VELQUON_PANEL_0.2).
 * @{ */

/** A screen's priority, lowest first, as LCDproc names them. */
enum velquon_priority {
  VELQUON_PRIORITY_BACKGROUND = 0, /**< shown only when no other screen is there */
  VELQUON_PRIORITY_INFO = 1,       /**< the default: takes turns with the other info screens */
  VELQUON_PRIORITY_FOREGROUND = 2, /**< shown over the info and background screens */
  VELQUON_PRIORITY_ALERT = 3       /**< shown over everything, for its duration, then handed back */
};

/** The actions of a velquon_key_event that tell of the handle's screen rather than a key (its
 * address, command and toggle are then 0). velquon_read_key() gives them only once the program
 * has called velquon_set_screen(). */
enum velquon_screen_action {
  VELQUON_SCREEN_SHOWN = 4, /**< the handle's screen is shown on the panel now */
  VELQUON_SCREEN_HIDDEN = 5 /**< it is hidden (another screen is shown, or the panel went) */
};

/** Sets the handle's screen on the shared panel: its priority, its name and, for an alert, how
 * long it lasts. The handle keeps them and tells them to the panel at once and whenever it takes
 * the panel again (after unplugging, or when the panel service starts again). From this call on,
 * velquon_read_key() also tells when the screen is shown and hidden (VELQUON_SCREEN_SHOWN,
 * VELQUON_SCREEN_HIDDEN), beside the keys.
 *
 * Threads: as every call on the handle.
 *
 * @param panel the handle
 * @param priority an enum velquon_priority
 * @param name a short name for the screen, UTF-8, cut to 59 bytes (at a character's start);
 *     NULL or "": the panel names it after the program's process
 * @param duration_ms how long an alert stays shown, in milliseconds; 0: the panel's default
 *     (5 seconds for the panel service); ignored for the other priorities
 * @return 0, or -1 (VELQUON_ERROR_INVALID_ARGUMENT) for a NULL handle, a priority that is none of
 *     enum velquon_priority or a name
 *     that is not UTF-8 (velquon_error() says which). Blocks for one write where the panel is
 *     attached and something changed, none otherwise. */
int velquon_set_screen(velquon_panel *panel, int priority, const char *name,
                       unsigned int duration_ms);

/** Asks the shared panel to show the handle's screen now, for a turn, whatever its priority
 * (which stays as set). A panel of one program shows it anyway.
 *
 * Threads: as every call on the handle.
 *
 * @param panel the handle
 * @return 0 when the panel was asked, -1 for a NULL handle or while no panel is attached (it is
 *     not asked later). Blocks for the one write. */
int velquon_show_now(velquon_panel *panel);

/** One screen of the shared panel, as velquon_list_screens() finds it. The strings are UTF-8 and
 * never NULL. */
struct velquon_screen_info {
  unsigned int pid;    /**< the process id of the screen's program */
  unsigned int uid;    /**< the user id it runs as */
  int priority;        /**< its priority: a value of enum velquon_priority */
  int shown;           /**< 1 while the screen is the one on the panel, else 0 */
  char *program;       /**< the program's name (its process's) */
  char *name;          /**< the screen's name, as velquon_set_screen() set it; else the program's */
  struct velquon_screen_info *next; /**< the next screen, or NULL */
};

/** The screens of the shared panel at Path (a path of velquon_enumerate() whose origin is
 * "shared"), in the order the panel service tells them, as `velquon list` shows them. Asking takes
 * no screen: the program that asks is none.
 *
 * @param path the shared panel's path
 * @return the list, freed with velquon_free_screens(); NULL when the panel has no screens
 *     (velquon_error(NULL) is then "", and so for a panel of one program, which tells of none) or
 *     when it cannot be asked (a NULL or "" path, no panel there, refused, no answer as a panel
 *     gives; velquon_error(NULL) says why). Blocks while the panel is asked (a second at most for
 *     each wait of a panel that does not answer). */
struct velquon_screen_info *velquon_list_screens(const char *path);
/** Frees a list of velquon_list_screens(); NULL is allowed. Does not block. */
void velquon_free_screens(struct velquon_screen_info *screens);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* VELQUON_PANEL_H */
