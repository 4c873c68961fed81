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
 * Threads. Every function may be called from any thread, and on different handles concurrently.
 * The calls on one handle are serialised, except that velquon_read_key() waits without holding up
 * the others: one thread may wait for keys while another writes frames. A handle must not be
 * closed while another thread is still inside a call on it: velquon_wake() ends another thread's
 * wait for keys, so that it can leave (and be joined) before the handle is closed. Each handle
 * keeps a thread of its own that reads the panel and follows it across unplugging; it ends with
 * velquon_close() or velquon_release(). No function may be called from a signal handler.
 *
 * Errors. A function that fails returns -1 (or NULL) and leaves a message, in English, that
 * velquon_error() gives, and its kind (enum velquon_error_kind), that velquon_error_kind() gives.
 * They are left on the handle, or on the calling thread for calls without a handle and for a
 * NULL handle: velquon_error(NULL) and velquon_error_kind(NULL) read the calling thread's. Both
 * stay until the next failing call that leaves an error in the same place; velquon_enumerate(),
 * velquon_list_screens() and the velquon_open() calls also clear the calling thread's when they
 * succeed. velquon_error_copy() copies the message into the caller's buffer, which stays valid
 * whatever other calls come. A call that runs out of memory fails with VELQUON_ERROR_OTHER and
 * "out of memory".
 *
 * Ownership. The library allocates the lists of velquon_enumerate() and velquon_list_screens()
 * and their strings; the caller frees each list, strings and all, with its free function, and may
 * keep it as long as it likes, also after the handles are closed. Strings and buffers that the
 * caller passes in are read (or written) during the call only and stay the caller's.
 *
 * Blocking. Writing frames and LEDs sends the panel's reports before the call returns: a USB
 * control transfer each (a frame that changes everywhere takes about 200 of them, one that
 * changes little a handful), or a write to a virtual panel's socket bounded to half a second.
 * While the panel is unplugged these calls only store and return at once. A call that "does no
 * I/O" may still wait, for as long as another thread's call on the same handle writes.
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

/** @brief Lists the panels present.
 *
 * In the order velquon_open_first() tries them: USB panels first, then virtual panels. A USB
 * interface with the panel's IDs that this user cannot read (no permission, claimed by another
 * program) is listed too, unusable, with why. Blocks while the panels are listed and asked
 * whether they are held (about a second at most for a virtual panel that does not answer).
 *
 * @return the first panel of a list that the caller owns and frees with
 *     velquon_free_enumeration(); NULL when there is none (velquon_error(NULL) is then "" and
 *     velquon_error_kind(NULL) VELQUON_ERROR_NONE; velquon_where_looked() tells where they were
 *     looked for) or when listing failed.
 * @par Errors
 *     Left on the calling thread (velquon_error(NULL)): VELQUON_ERROR_OTHER when listing failed.
 *     Clears the calling thread's error when it succeeds.
 * @par Threads
 *     Any thread. */
struct velquon_panel_info *velquon_enumerate(void);
/** @brief Frees a list of velquon_enumerate().
 *
 * @param[in] panels the list's first panel, as velquon_enumerate() returned it (it and every
 *     panel after it are freed, strings and all); NULL is allowed and does nothing. Not to be
 *     used afterwards.
 * @par Threads
 *     Any thread, also another than the one that listed. Does no I/O; leaves no error. */
void velquon_free_enumeration(struct velquon_panel_info *panels);

/** An open panel: a handle of velquon_open() and its kin, freed by velquon_close() or
 * velquon_release(). Its contents are the library's own. */
typedef struct velquon_panel velquon_panel;

/** @brief Opens a panel by its path or location, or the first usable one.
 *
 * Opening takes the panel and clears it: the glass blank, the LEDs dark. Blocks while the panel
 * is found, opened and cleared (about a second at most).
 *
 * @param[in] path a path or a location as velquon_enumerate() gives them (struct
 *     velquon_panel_info's path, location); NULL or "": the first usable panel. Read during the
 *     call only.
 * @return a new handle, which the caller closes with velquon_close() or velquon_release(); NULL
 *     when there is no such panel or it cannot be used.
 * @par Errors
 *     Left on the calling thread (velquon_error(NULL), velquon_error_kind(NULL)):
 *     VELQUON_ERROR_NOT_FOUND when there is no such panel (the message then also says where the
 *     library looked and what puts a panel there, as velquon_where_looked()),
 *     VELQUON_ERROR_NO_PERMISSION when this user may not use it, VELQUON_ERROR_BUSY when another
 *     program holds it or this program has it open already (through another handle),
 *     VELQUON_ERROR_OTHER when it failed another way. Clears the calling thread's error when it
 *     succeeds.
 * @par Threads
 *     Any thread; the handle may then be used from any thread. */
velquon_panel *velquon_open(const char *path);
/** @brief Opens the panel with a USB serial number, as velquon_open() does.
 *
 * @param[in] serial the panel's USB serial number (struct velquon_panel_info's serial_number);
 *     read during the call only.
 * @return a new handle, as of velquon_open(); NULL when there is none or it cannot be used.
 * @par Errors
 *     As velquon_open(); VELQUON_ERROR_INVALID_ARGUMENT for a NULL or "" Serial.
 * @par Threads
 *     Any thread. */
velquon_panel *velquon_open_serial(const char *serial);
/** @brief Opens the first usable panel: velquon_open(NULL).
 *
 * @return a new handle, as of velquon_open(); NULL when there is none usable.
 * @par Errors
 *     As velquon_open().
 * @par Threads
 *     Any thread. */
velquon_panel *velquon_open_first(void);

/** @brief Leaves the panel blank and dark, gives it back and frees the handle.
 *
 * All LEDs off, the glass blank, its modes off. Blocks while the reports are written and the
 * handle's thread ends (a fraction of a second).
 *
 * @param[in] panel the handle, not to be used afterwards; NULL is allowed and does nothing.
 * @par Errors
 *     None told: a write that fails does not keep the handle from going.
 * @par Threads
 *     Any thread, but not while another thread is inside a call on the handle (see
 *     velquon_wake()). */
void velquon_close(velquon_panel *panel);

/** @brief Gives the panel back as it is and frees the handle.
 *
 * The picture and the LEDs stay on the panel (for a program that leaves something to see when it
 * ends). Sends nothing; blocks while the handle's thread ends (a fraction of a second).
 *
 * @param[in] panel the handle, not to be used afterwards; NULL is allowed and does nothing.
 * @par Errors
 *     None told.
 * @par Threads
 *     As velquon_close(). */
void velquon_release(velquon_panel *panel);

/** @brief Shows a frame on the glass.
 *
 * Sends only the column bytes that differ from what the glass shows. While the panel is unplugged
 * the frame is kept and shown when it comes back. Blocks while the reports are written; a write
 * that fails does not fail the call: the handle then waits for the panel and sends the whole
 * picture when it is back.
 *
 * @param[in] panel an open handle
 * @param[in] frame the frame, VELQUON_FRAME_BYTES bytes in the layout described at
 *     VELQUON_FRAME_BYTES; read during the call only (the handle keeps a copy)
 * @param[in] length Frame's length in bytes: must be VELQUON_FRAME_BYTES
 * @return 0 when the frame is taken, -1 on error.
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel (left on the calling thread), a NULL Frame
 *     or a wrong Length (left on the handle).
 * @par Threads
 *     Any thread; serialised with the other calls on the handle. */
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

/** @brief Makes a picture into a frame (see VELQUON_FRAME_BYTES for the frame's layout).
 *
 * Does no I/O and needs no panel: its time grows with the picture's pixels (about a second for a
 * picture of a few hundred million).
 *
 * @param[in] pixels the picture's first row; may be NULL when Width or Height is 0 (the frame is
 *     then blank). Read in place during the call, once at most, and not kept.
 * @param[in] width, height the picture's size in pixels, not negative; any size
 * @param[in] stride bytes from the start of one row to the next, at least Width times the
 *     pixel's bytes
 * @param[in] format an enum velquon_pixel_format
 * @param[in] dither an enum velquon_dither
 * @param[in] flags 0 or VELQUON_FIT_INVERT; other bits are ignored
 * @param[out] frame where the frame is stored, VELQUON_FRAME_BYTES bytes; written only when the
 *     call succeeds
 * @param[in] length Frame's length: must be VELQUON_FRAME_BYTES
 * @return 0 with the frame stored, -1 on error.
 * @par Errors
 *     Left on the calling thread (velquon_error(NULL)), of kind VELQUON_ERROR_INVALID_ARGUMENT:
 *     an unknown format or dithering, a negative size, NULL pixels of a picture that has some, a stride
 *     shorter than a row, a NULL Frame or a wrong Length. A call that succeeds leaves the
 *     thread's error as it was.
 * @par Threads
 *     Any thread, concurrently with any call. */
int velquon_fit_picture(const unsigned char *pixels, int width, int height, size_t stride,
                        int format, int dither, unsigned int flags, unsigned char *frame,
                        size_t length);

/** @brief Shows a picture on the glass: velquon_fit_picture(), then velquon_write_frame().
 *
 * Blocks as velquon_write_frame(), after the time the fitting takes.
 *
 * @param[in] panel an open handle
 * @param[in] pixels, width, height, stride, format, dither, flags as for
 *     velquon_fit_picture()
 * @return 0 when the picture is taken, -1 on error.
 * @par Errors
 *     Of kind VELQUON_ERROR_INVALID_ARGUMENT: a NULL Panel (left on the calling thread), a
 *     picture that velquon_fit_picture() refuses (left on the handle, velquon_error(Panel)).
 * @par Threads
 *     Any thread; the fitting runs before the handle is taken, the frame's writing is serialised
 *     with the other calls on the handle. */
int velquon_show_picture(velquon_panel *panel, const unsigned char *pixels, int width,
                         int height, size_t stride, int format, int dither, unsigned int flags);

/** @} */

/** @brief Sets the five LEDs.
 *
 * Lights LED n + 1 for each bit n of Leds and puts out the others. Kept while the panel is away.
 * Blocks while the one report is written (none when nothing changes).
 *
 * @param[in] panel an open handle
 * @param[in] leds a mask of VELQUON_ALL_LEDS's bits (n = 0..4); other bits are ignored
 * @return 0, or -1 on error.
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel, left on the calling thread.
 * @par Threads
 *     Any thread; serialised with the other calls on the handle. */
int velquon_set_leds(velquon_panel *panel, unsigned int leds);

/** @brief Turns the picture on the glass by 180 degrees, or upright again.
 *
 * For a panel mounted upside down; frames are written upright either way. Kept while the panel is
 * away. Blocks while the changed column bytes are written.
 *
 * @param[in] panel an open handle
 * @param[in] rotate180 non-zero: turned; 0: upright
 * @return 0, or -1 on error.
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel, left on the calling thread.
 * @par Threads
 *     Any thread; serialised with the other calls on the handle. */
int velquon_set_rotation(velquon_panel *panel, int rotate180);

/** @brief Switches the glass off, keeping its picture, or on again.
 *
 * Kept while the panel is away. Blocks for the two reports.
 *
 * @param[in] panel an open handle
 * @param[in] on 0: off; non-zero: on
 * @return 0, or -1 on error.
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel, left on the calling thread.
 * @par Threads
 *     Any thread; serialised with the other calls on the handle. */
int velquon_set_display(velquon_panel *panel, int on);

/** @brief Whether the panel is plugged in and held by this handle.
 *
 * Does no I/O.
 *
 * @param[in] panel an open handle
 * @return 1 while the panel is attached; 0 while it is away (the handle waits for it), leaving
 *     why on the handle as its error (velquon_error(Panel), velquon_error_kind(Panel): the kind
 *     as velquon_open() gives it); -1 for a NULL Panel.
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel, left on the calling thread.
 * @par Threads
 *     Any thread. */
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

/** @brief Waits for the next key event of the remote control.
 *
 * Events are kept in order while nobody reads them (the oldest go beyond 1024). Blocks for the
 * wait only; other calls on the handle go on meanwhile.
 *
 * @param[in] panel an open handle
 * @param[out] event where the event is stored; written only when the call returns 1
 * @param[in] timeout_ms the longest wait in milliseconds; 0: does not wait; negative: waits until
 *     an event comes or velquon_wake() ends the wait
 * @return 1 with an event in Event, 0 when none came in time, VELQUON_KEY_WOKEN (2) when
 *     velquon_wake() ended the wait, -1 on error.
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel (left on the calling thread) or a NULL
 *     Event (left on the handle).
 * @par Threads
 *     Any thread, while other threads make other calls on the handle; velquon_wake() ends the
 *     wait from another thread. */
int velquon_read_key(velquon_panel *panel, struct velquon_key_event *event, int timeout_ms);

/** @brief The message of the last error of the handle, or of the calling thread.
 *
 * Does no I/O. The string is the library's, never NULL, and must not be freed. It is the handle's
 * own (the thread's own for NULL) and stays valid until the next call that leaves an error in the
 * same place (for a handle, that may be another thread's call on it; for NULL, also a call of the
 * thread that clears its error) or until the handle is closed or the thread ends. Read it after
 * the call that failed has returned and before the next call on the handle; do not pass it
 * alongside that call, as in printf("%d %s", velquon_write_frame(p, ...), velquon_error(p)),
 * where C evaluates the arguments in either order and may read a freed string. Where other
 * threads use the handle, or the message is kept, copy it with velquon_error_copy().
 *
 * @param[in] panel a handle, or NULL for the calling thread's last error of a call without a
 *     handle (or with a NULL one)
 * @return the message, in English, UTF-8; "" when there was none.
 * @par Threads
 *     Any thread; see above for how long the string lasts. */
const char *velquon_error(velquon_panel *panel);

/** @brief The library's version.
 *
 * @return "MAJOR.MINOR.PATCH", a constant string of the library: valid while it is loaded, not
 *     to be freed.
 * @par Threads
 *     Any thread. Does no I/O. */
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

/** @brief The kind of the last error of the handle, or of the calling thread.
 *
 * The kind of the error whose message velquon_error() gives for the same place. Does no I/O.
 *
 * @param[in] panel a handle, or NULL for the calling thread's last error of a call without a
 *     handle (or with a NULL one)
 * @return an enum velquon_error_kind; VELQUON_ERROR_NONE when there was none. It stays until the
 *     next call that leaves an error in the same place.
 * @par Threads
 *     Any thread. */
int velquon_error_kind(velquon_panel *panel);

/** @brief Copies the message of velquon_error() into the caller's buffer.
 *
 * The copy stays valid whatever calls come next, from any thread. Does no I/O.
 *
 * @param[in] panel a handle, or NULL for the calling thread's last error of a call without a
 *     handle (or with a NULL one)
 * @param[out] buffer where the message goes, always ended by a NUL when Size is not 0; may be
 *     NULL with Size 0 to learn the length (nothing is written then)
 * @param[in] size the bytes Buffer has room for; a longer message is cut before a whole UTF-8
 *     character
 * @return the message's whole length in bytes, without the NUL: the message was cut when it is
 *     Size or more.
 * @par Threads
 *     Any thread, also while another thread makes calls on the handle. */
size_t velquon_error_copy(velquon_panel *panel, char *buffer, size_t size);

/** What velquon_read_key() returns when velquon_wake() made it return without an event. */
#define VELQUON_KEY_WOKEN 2

/** @brief Wakes a thread that waits in velquon_read_key() on the handle.
 *
 * That call returns VELQUON_KEY_WOKEN at once, without an event. When no thread waits, the next
 * call of velquon_read_key() on the handle returns VELQUON_KEY_WOKEN instead, so a wake that
 * comes just before the wait begins is not lost; an event already there is still given first,
 * and a wake wakes one call only. Does no I/O.
 *
 * This is how a program ends a thread that waits for keys without a timeout before it closes the
 * handle (closing is not allowed while another thread is inside a call on it): it calls
 * velquon_wake(), lets the waiting thread see the result and leave, joins it, and then closes.
 *
 * @param[in] panel the handle whose wait is to end
 * @return 0, or -1 on error.
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel, left on the calling thread.
 * @par Threads
 *     Any thread, also while another is inside any call on the handle; not from a signal handler
 *     (it takes a lock). */
int velquon_wake(velquon_panel *panel);

/** @brief Where the library looks for panels on this machine, and what makes one appear there.
 *
 * Plugging a panel in, starting velquon-panel, joining the group of the shared panel; in English,
 * for a program that found none to tell its user. velquon_open() adds the same to its message
 * when it found no panel. Does no I/O.
 *
 * @return a string of the calling thread, never NULL, not to be freed: valid until the thread's
 *     next call of this function or its end.
 * @par Threads
 *     Any thread. */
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

/** @brief Sets the handle's screen on the shared panel: its priority, name and alert time.
 *
 * The handle keeps them and tells them to the panel at once and whenever it takes the panel again
 * (after unplugging, or when the panel service starts again). From this call on,
 * velquon_read_key() also tells when the screen is shown and hidden (VELQUON_SCREEN_SHOWN,
 * VELQUON_SCREEN_HIDDEN), beside the keys. Blocks for one write where the panel is attached and
 * something changed, none otherwise.
 *
 * @param[in] panel an open handle
 * @param[in] priority an enum velquon_priority
 * @param[in] name a short name for the screen, UTF-8, cut to 59 bytes (at a character's start);
 *     NULL or "": the panel names it after the program's process. Read during the call only.
 * @param[in] duration_ms how long an alert stays shown, in milliseconds; 0: the panel's default
 *     (5 seconds for the panel service); ignored for the other priorities
 * @return 0, or -1 on error.
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel (left on the calling thread), a priority
 *     that is none of enum velquon_priority or a name that is not UTF-8 (left on the handle;
 *     velquon_error() says which).
 * @par Threads
 *     Any thread; serialised with the other calls on the handle. */
int velquon_set_screen(velquon_panel *panel, int priority, const char *name,
                       unsigned int duration_ms);

/** @brief Asks the shared panel to show the handle's screen now, for a turn.
 *
 * Whatever its priority, which stays as set. A panel of one program shows it anyway. Blocks for
 * the one write.
 *
 * @param[in] panel an open handle
 * @return 0 when the panel was asked, -1 on error (it is not asked later).
 * @par Errors
 *     VELQUON_ERROR_INVALID_ARGUMENT for a NULL Panel (left on the calling thread). Left on the
 *     handle: while no panel is attached, why, of the kind velquon_attached() leaves; when the
 *     write failed, VELQUON_ERROR_OTHER (the handle then waits for the panel as after any failed
 *     write).
 * @par Threads
 *     Any thread; serialised with the other calls on the handle. */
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

/** @brief Lists the screens of the shared panel.
 *
 * In the order the panel service tells them, as `velquon list` shows them. Asking takes no
 * screen: the program that asks is none. Blocks while the panel is asked (a second at most for
 * each wait of a panel that does not answer).
 *
 * @param[in] path the path of a panel of velquon_enumerate() whose origin is "shared"; read
 *     during the call only
 * @return the first screen of a list that the caller owns and frees with velquon_free_screens();
 *     NULL when the panel has no screens (velquon_error(NULL) is then "", and so for a panel of
 *     one program, which tells of none) or on error.
 * @par Errors
 *     Left on the calling thread (velquon_error(NULL)): VELQUON_ERROR_INVALID_ARGUMENT for a
 *     NULL or "" Path; VELQUON_ERROR_OTHER when the panel cannot be asked (no panel there,
 *     refused, no answer as a panel gives). Clears the calling thread's error when it succeeds.
 * @par Threads
 *     Any thread; needs no handle. */
struct velquon_screen_info *velquon_list_screens(const char *path);
/** @brief Frees a list of velquon_list_screens().
 *
 * @param[in] screens the list's first screen, as velquon_list_screens() returned it (it and every
 *     screen after it are freed, strings and all); NULL is allowed and does nothing. Not to be
 *     used afterwards.
 * @par Threads
 *     Any thread. Does no I/O; leaves no error. */
void velquon_free_screens(struct velquon_screen_info *screens);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* VELQUON_PANEL_H */
