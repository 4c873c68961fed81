// The C interface (include/velquon/panel.h) on the panel core: a handle is one panel session on
// the system's backend, which the handles of a process share while any is open.

#include "velquon/panel.h"

#include "backends/SystemBackend.h"
#include "core/PanelList.h"
#include "core/PanelProblem.h"
#include "core/PanelSession.h"
#include "core/ScreenSettings.h"
#include "picture/Dithering.h"
#include "protocol/PageFrame.h"
#include "server/SharedPanel.h"
#include "socket/ScreenListing.h"
#include "socket/SocketDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

// Wraps a panel session in plain C functions, so that no C++ type or standard exception reaches
// the caller. The open functions build a handle through openChoice(), which ties a session to the
// process's shared backend; later calls check their arguments, run on that session inside
// guarded() and return a status. Failures are stored rather than thrown: on the handle when there
// is one, otherwise on the calling thread, where the velquon_error functions read them. Lists and
// strings handed out in them come from the C allocator and go back through the matching free
// functions.
#define VELQUON_API extern "C" __attribute__((visibility("default")))

namespace {

// A call's failure as velquon_error() and velquon_error_kind() tell it.
struct Failure {
  std::string message;
  int kind = VELQUON_ERROR_NONE;
};

}  // namespace

struct velquon_panel {
  std::shared_ptr<hid::Backend> backend;  // first: outlives the session
  // Set for every handle that openChoice() gives out, so the calls below use it without a check of
  // their own.
  std::unique_ptr<core::PanelSession> session;
  // Guards the error field alone; calls on the session do not take it.
  std::mutex errorMutex;
  Failure error;
};

namespace {

// Holds the failures of calls that have no handle, a failed open among them. Being per thread, it
// has to be read on the thread that made the call, and two threads opening panels do not overwrite
// each other's message.
thread_local Failure gThreadError;

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. Until it is mapped, such a kind leaves the switch and is told as VELQUON_ERROR_OTHER, as
// Other is.
int kindOf(core::ProblemKind kind) {
  switch (kind) {
    case core::ProblemKind::None:
      return VELQUON_ERROR_NONE;
    case core::ProblemKind::NotFound:
      return VELQUON_ERROR_NOT_FOUND;
    case core::ProblemKind::NoPermission:
      return VELQUON_ERROR_NO_PERMISSION;
    case core::ProblemKind::Busy:
      return VELQUON_ERROR_BUSY;
    case core::ProblemKind::Other:
      break;
  }
  return VELQUON_ERROR_OTHER;
}

// Where velquon_open() looks for panels on this system's backend, and what puts one there.
std::string whereLooked() {
  const hid::socketpanel::PanelDirectory own = hid::socketpanel::panelDirectory();
  return std::string("looked for a USB panel, for a virtual panel in ") + own.path +
         " and for the shared panel in " + hid::socketpanel::kSharedPanelDirectory +
         ". Plug a panel in, start velquon-panel for a virtual one, or, to use the panel that "
         "the panel service shares, join the group " +
         hid::socketpanel::kShareGroup + " (and log in again)";
}

// The system's backend while any handle (or a listing) uses it: one hotplug watch and one libusb
// context for the process, given up with the last handle.
std::shared_ptr<hid::Backend> sharedBackend() {
  // Held while the backend is made as well, so two threads opening their first handles together
  // get one backend and not two.
  static std::mutex mutex;
  // Weak, so this static does not keep the backend alive: the handles own it, and an open after
  // the last one has gone finds the pointer expired and makes a new backend.
  static std::weak_ptr<hid::Backend> shared;
  std::lock_guard lock(mutex);
  std::shared_ptr<hid::Backend> backend = shared.lock();
  if (!backend) {
    backend = hid::makeSystemBackend();
    shared = backend;
  }
  return backend;
}

// Replaces the earlier error; message and kind change under one lock, so a reader does not get one
// without the other. On a handle nothing but a later failure changes the error: a call that
// succeeds leaves it standing, so callers must go by the return value.
void fail(velquon_panel* panel, std::string message, int kind = VELQUON_ERROR_OTHER) {
  if (!panel) {
    gThreadError = {std::move(message), kind};
    return;
  }
  std::lock_guard lock(panel->errorMutex);
  panel->error = {std::move(message), kind};
}

void failArgument(velquon_panel* panel, std::string message) {
  fail(panel, std::move(message), VELQUON_ERROR_INVALID_ARGUMENT);
}

// True, with the error told, for a call given no handle.
bool noPanel(const velquon_panel* panel) {
  if (panel) return false;
  failArgument(nullptr, "no panel given");
  return true;
}

// Runs a call; what it throws (out of memory, a picture the fitting cannot read) is its error,
// and the call fails.
template <typename Call>
int guarded(velquon_panel* panel, Call&& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    fail(panel, "out of memory");
  } catch (const std::invalid_argument& error) {
    failArgument(panel, error.what());
  } catch (const std::exception& error) {
    fail(panel, error.what());
  }
  return -1;
}

// Runs a call on a handle's session; a NULL handle is refused with its message.
template <typename Call>
int onSession(velquon_panel* panel, Call&& call) {
  if (noPanel(panel)) return -1;
  return guarded(panel, [&] {
    call(*panel->session);
    return 0;
  });
}

// The error of a frame given with a length other than a frame's.
std::string wrongFrameLength(size_t length) {
  return "a frame has " + std::to_string(VELQUON_FRAME_BYTES) +
         " bytes (128x64 pixels, one bit each), not " + std::to_string(length);
}

char* copyOf(const std::string& text) {
  // Uses malloc because the free functions release with std::free. The extra byte takes the
  // terminator, so an empty string still becomes an allocation of one byte and not NULL.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// A zeroed entry put at the end of a C list (tail: where the list's last next is), tail moved to
// its next.
template <typename Info>
Info* appended(Info**& tail) {
  auto* info = static_cast<Info*>(std::calloc(1, sizeof(Info)));
  if (!info) throw std::bad_alloc();
  *tail = info;
  tail = &info->next;
  return info;
}

// An entry whose filling was cut short has NULL in the remaining strings, thanks to calloc, and
// std::free ignores those. The entry's next is lost here, so read it first.
void freeInfo(velquon_panel_info* info) {
  std::free(info->path);
  std::free(info->location);
  std::free(info->serial_number);
  std::free(info->product_name);
  std::free(info->origin);
  std::free(info->problem);
  std::free(info);
}

// The status of guarded() is not needed: opened stays null unless the whole lambda succeeds. On
// every other path the unique_ptr destroys the half-built handle, session before backend, and the
// reason is in the thread's error.
velquon_panel* openChoice(core::PanelChoice choice) {
  velquon_panel* opened = nullptr;
  guarded(nullptr, [&] {
    auto panel = std::make_unique<velquon_panel>();
    panel->backend = sharedBackend();
    core::PanelSession::Options options;
    options.choice = std::move(choice);
    panel->session = std::make_unique<core::PanelSession>(panel->backend, std::move(options));
    std::string error;
    core::ProblemKind kind = core::ProblemKind::Other;
    if (!panel->session->open(error, &kind)) {
      // Only a panel that was not found gets the list of places searched; for a busy or forbidden
      // panel it would mislead.
      if (kind == core::ProblemKind::NotFound) error += ": " + whereLooked();
      fail(nullptr, error, kindOf(kind));
      return -1;
    }
    gThreadError = {};
    // Ownership passes to the caller as the last step, after everything that can throw.
    opened = panel.release();
    return 0;
  });
  return opened;
}

}  // namespace

VELQUON_API velquon_panel_info* velquon_enumerate(void) {
  velquon_panel_info* first = nullptr;
  const int status = guarded(nullptr, [&] {
    velquon_panel_info** next = &first;
    for (const core::PanelEntry& entry : core::listPanels(*sharedBackend())) {
      auto* info = appended(next);
      info->path = copyOf(entry.info.path);
      info->location = copyOf(entry.info.location);
      info->serial_number = copyOf(entry.info.serialNumber);
      info->product_name = copyOf(entry.info.productName);
      info->origin = copyOf(entry.info.origin);
      info->vendor_id = entry.info.vendorId;
      info->product_id = entry.info.productId;
      info->usable = entry.problem.empty() ? 1 : 0;
      info->problem = copyOf(entry.problem);
    }
    // An empty list is returned as NULL, just like a failure. Clearing the thread's error lets the
    // caller tell them apart: after an empty list velquon_error_kind(NULL) gives
    // VELQUON_ERROR_NONE.
    gThreadError = {};
    return 0;
  });
  if (status != 0) {
    // Frees the entries made before the failure; the thread's error is left as it was told.
    velquon_free_enumeration(first);
    return nullptr;
  }
  return first;
}

VELQUON_API void velquon_free_enumeration(velquon_panel_info* panels) {
  while (panels) {
    velquon_panel_info* next = panels->next;
    freeInfo(panels);
    panels = next;
  }
}

VELQUON_API velquon_screen_info* velquon_list_screens(const char* path) {
  if (!path || !*path) {
    failArgument(nullptr, "no panel given");
    return nullptr;
  }
  velquon_screen_info* first = nullptr;
  const int status = guarded(nullptr, [&] {
    std::string error;
    // Without a value the listing failed and error says why; a value with no screens in it is a
    // success and yields NULL with the thread's error cleared.
    const auto screens = hid::socketpanel::listScreens(path, error);
    if (!screens) {
      fail(nullptr, error);
      return -1;
    }
    velquon_screen_info** next = &first;
    for (const hid::socketpanel::ListedScreen& screen : *screens) {
      auto* info = appended(next);
      info->pid = screen.pid;
      info->uid = screen.uid;
      info->priority = static_cast<int>(screen.priority);
      info->shown = screen.shown ? 1 : 0;
      info->program = copyOf(screen.program);
      info->name = copyOf(screen.name);
    }
    gThreadError = {};
    return 0;
  });
  if (status != 0) {
    velquon_free_screens(first);
    return nullptr;
  }
  return first;
}

VELQUON_API void velquon_free_screens(velquon_screen_info* screens) {
  while (screens) {
    velquon_screen_info* next = screens->next;
    std::free(screens->program);
    std::free(screens->name);
    std::free(screens);
    screens = next;
  }
}

VELQUON_API velquon_panel* velquon_open(const char* path) {
  // A NULL path is handed on as an empty one, so both ask for the same choice.
  return openChoice({path ? path : "", ""});
}

VELQUON_API velquon_panel* velquon_open_serial(const char* serial) {
  // Refused here, before a backend is made, so a missing serial number cannot turn into a choice
  // that names no panel.
  if (!serial || !*serial) {
    failArgument(nullptr, "no serial number given");
    return nullptr;
  }
  return openChoice({"", serial});
}

VELQUON_API velquon_panel* velquon_open_first(void) {
  return openChoice({});
}

namespace {

// Ends a handle's session as the ending says, and the handle with it.
void closeHandle(velquon_panel* panel, core::PanelSession::Ending ending) {
  if (!panel) return;
  try {
    panel->session->close(ending);
  } catch (...) {
    // Nothing to tell it to: the handle goes all the same.
  }
  delete panel;
}

}  // namespace

VELQUON_API void velquon_close(velquon_panel* panel) {
  closeHandle(panel, core::PanelSession::Ending::BlankAndDark);
}

VELQUON_API void velquon_release(velquon_panel* panel) {
  closeHandle(panel, core::PanelSession::Ending::AsItIs);
}

VELQUON_API int velquon_write_frame(velquon_panel* panel, const unsigned char* frame,
                                    size_t length) {
  if (noPanel(panel)) return -1;
  if (!frame) {
    failArgument(panel, "no frame given");
    return -1;
  }
  // Must come before the span below, which has a fixed extent and reads that many bytes whatever
  // length says. It relies on VELQUON_FRAME_BYTES and protocol::kRowBitsBytes being equal: 128 x
  // 64 / 8 = 1024.
  if (length != VELQUON_FRAME_BYTES) {
    failArgument(panel, wrongFrameLength(length));
    return -1;
  }
  return guarded(panel, [&] {
    panel->session->show(protocol::pageFrameFromRowBits(
        std::span<const std::uint8_t, protocol::kRowBitsBytes>(frame, protocol::kRowBitsBytes)));
    return 0;
  });
}

namespace {

// The picture of a call of velquon_fit_picture() or velquon_show_picture() as the fitting reads
// it, or the reason it cannot be read.
bool readPicture(velquon_panel* panel, const unsigned char* pixels, int width, int height,
                 size_t stride, int format, int dither, picture::PixelBuffer& buffer,
                 picture::Dither& method) {
  switch (format) {
    case VELQUON_PIXELS_GREY:
      buffer.format = picture::PixelFormat::Grey;
      break;
    case VELQUON_PIXELS_GREY_ALPHA:
      buffer.format = picture::PixelFormat::GreyAlpha;
      break;
    case VELQUON_PIXELS_RGB:
      buffer.format = picture::PixelFormat::Rgb;
      break;
    case VELQUON_PIXELS_RGBA:
      buffer.format = picture::PixelFormat::Rgba;
      break;
    default:
      failArgument(panel, "unknown pixel format " + std::to_string(format) +
                              " (VELQUON_PIXELS_GREY, _GREY_ALPHA, _RGB or _RGBA)");
      return false;
  }
  switch (dither) {
    case VELQUON_DITHER_NONE:
      method = picture::Dither::None;
      break;
    case VELQUON_DITHER_FLOYD_STEINBERG:
      method = picture::Dither::FloydSteinberg;
      break;
    case VELQUON_DITHER_ORDERED:
      method = picture::Dither::Ordered;
      break;
    default:
      failArgument(panel, "unknown dithering " + std::to_string(dither) +
                              " (VELQUON_DITHER_NONE, _FLOYD_STEINBERG or _ORDERED)");
      return false;
  }
  buffer.pixels = pixels;
  buffer.width = width;
  buffer.height = height;
  buffer.stride = stride;
  return true;
}

}  // namespace

VELQUON_API int velquon_fit_picture(const unsigned char* pixels, int width, int height,
                                    size_t stride, int format, int dither, unsigned int flags,
                                    unsigned char* frame, size_t length) {
  picture::PixelBuffer buffer;
  picture::Dither method{};
  if (!readPicture(nullptr, pixels, width, height, stride, format, dither, buffer, method))
    return -1;
  // One test for two mistakes; the message tells a missing frame from one of the wrong length.
  if (!frame || length != VELQUON_FRAME_BYTES) {
    failArgument(nullptr,
                 frame ? wrongFrameLength(length) : "no frame given to store the picture in");
    return -1;
  }
  return guarded(nullptr, [&] {
    const picture::Frame fitted =
        picture::pictureFrame(buffer, method, (flags & VELQUON_FIT_INVERT) != 0);
    // Reached only once the fitting has succeeded, so a failed call leaves the caller's frame as
    // it was.
    std::memcpy(frame, fitted.data(), fitted.size());
    return 0;
  });
}

VELQUON_API int velquon_show_picture(velquon_panel* panel, const unsigned char* pixels, int width,
                                     int height, size_t stride, int format, int dither,
                                     unsigned int flags) {
  if (noPanel(panel)) return -1;
  picture::PixelBuffer buffer;
  picture::Dither method{};
  if (!readPicture(panel, pixels, width, height, stride, format, dither, buffer, method)) return -1;
  // Fits as velquon_fit_picture() does, but the result goes straight to the session and errors
  // land on the handle. Of the flags only VELQUON_FIT_INVERT is looked at.
  return guarded(panel, [&] {
    const picture::Frame fitted =
        picture::pictureFrame(buffer, method, (flags & VELQUON_FIT_INVERT) != 0);
    panel->session->show(protocol::pageFrameFromRowBits(fitted));
    return 0;
  });
}

VELQUON_API int velquon_set_leds(velquon_panel* panel, unsigned int leds) {
  return onSession(panel, [&](core::PanelSession& session) { session.setLeds(leds); });
}

VELQUON_API int velquon_set_rotation(velquon_panel* panel, int rotate180) {
  return onSession(panel,
                   [&](core::PanelSession& session) { session.setRotate180(rotate180 != 0); });
}

VELQUON_API int velquon_set_display(velquon_panel* panel, int on) {
  return onSession(panel, [&](core::PanelSession& session) { session.setDisplayOn(on != 0); });
}

VELQUON_API int velquon_attached(velquon_panel* panel) {
  if (noPanel(panel)) return -1;
  if (panel->session->attached()) return 1;
  // A detached panel is an answer, not a failed call: the result is 0, with the session's reason
  // stored as the handle's error. Only a missing handle gives -1.
  fail(panel, panel->session->problem(), kindOf(panel->session->problemKind()));
  return 0;
}

VELQUON_API int velquon_read_key(velquon_panel* panel, velquon_key_event* event, int timeout_ms) {
  if (noPanel(panel)) return -1;
  if (!event) {
    failArgument(panel, "no event given to store the key in");
    return -1;
  }
  return guarded(panel, [&] {
    std::optional<core::PanelSession::Clock::duration> timeout;
    // A negative timeout leaves the optional empty, which asks nextEvent() for a wait without a
    // given limit; 0 is passed on as a zero duration.
    if (timeout_ms >= 0) timeout = std::chrono::milliseconds(timeout_ms);
    bool woken = false;
    const std::optional<core::RemoteEvent> key = panel->session->nextEvent(timeout, &woken);
    // The event is left untouched on this path, so callers may read it only after a result of 1.
    if (!key) return woken ? VELQUON_KEY_WOKEN : 0;
    // Tested before the kind of press, because a screen event carries no key. The whole event is
    // cleared first, so address, command and toggle do not keep values from an earlier key.
    if (key->screen != core::RemoteEvent::Screen::None) {
      *event = {};
      event->action = key->screen == core::RemoteEvent::Screen::Shown ? VELQUON_SCREEN_SHOWN
                                                                      : VELQUON_SCREEN_HIDDEN;
      return 1;
    }
    switch (key->kind) {
      case protocol::PressKind::Press:
        event->action = VELQUON_KEY_PRESS;
        break;
      case protocol::PressKind::Hold:
        event->action = VELQUON_KEY_HOLD;
        break;
      case protocol::PressKind::Release:
        event->action = VELQUON_KEY_RELEASE;
        break;
    }
    event->address = key->code.address;
    event->command = key->code.command;
    event->toggle = key->code.toggle ? 1 : 0;
    return 1;
  });
}

VELQUON_API int velquon_wake(velquon_panel* panel) {
  if (noPanel(panel)) return -1;
  panel->session->interruptWait();
  return 0;
}

VELQUON_API int velquon_set_screen(velquon_panel* panel, int priority, const char* name,
                                   unsigned int duration_ms) {
  if (noPanel(panel)) return -1;
  // Guards the cast to hid::ScreenPriority below, which would accept any number. The cast also
  // needs the C constants to have the same values as that enum.
  if (priority < VELQUON_PRIORITY_BACKGROUND || priority > VELQUON_PRIORITY_ALERT) {
    failArgument(panel, "no priority " + std::to_string(priority) + ": a screen's priority is " +
                            core::screenPriorityChoices() +
                            " (VELQUON_PRIORITY_BACKGROUND to _ALERT)");
    return -1;
  }
  return guarded(panel, [&] {
    const hid::ScreenSettings settings{static_cast<hid::ScreenPriority>(priority), duration_ms,
                                       name ? name : ""};
    // Checked before the session is touched, so refused settings leave the screen as it was.
    if (const std::string problem = core::screenSettingsProblem(settings); !problem.empty()) {
      failArgument(panel, problem);
      return -1;
    }
    panel->session->setScreenEvents(true);
    panel->session->setScreen(settings);
    return 0;
  });
}

VELQUON_API int velquon_show_now(velquon_panel* panel) {
  if (noPanel(panel)) return -1;
  return guarded(panel, [&] {
    if (panel->session->requestShow()) return 0;
    // The session may have no problem to tell even though the request failed; then the text says
    // that the write failed and the kind is VELQUON_ERROR_OTHER. Otherwise both text and kind come
    // from the session.
    const std::string problem = panel->session->problem();
    fail(panel,
         "the panel could not be asked to show the screen: " +
             (problem.empty() ? std::string("the write failed") : problem),
         problem.empty() ? VELQUON_ERROR_OTHER : kindOf(panel->session->problemKind()));
    return -1;
  });
}

VELQUON_API const char* velquon_error(velquon_panel* panel) {
  if (!panel) return gThreadError.message.c_str();
  std::lock_guard lock(panel->errorMutex);
  // Points into the stored message, so it holds only until the handle's next failure replaces that
  // message; velquon_error_copy() gives the caller a copy of its own.
  return panel->error.message.c_str();
}

VELQUON_API size_t velquon_error_copy(velquon_panel* panel, char* buffer, size_t size) {
  // Returns the full length without the terminator, however much was copied. A call with a NULL
  // buffer or size 0 therefore just measures, and length + 1 bytes hold the whole message.
  const auto copyOut = [&](const std::string& message) {
    if (buffer && size > 0) {
      // One byte is kept for the terminator; size is above 0 here, so the subtraction cannot wrap.
      // Take the bytes 61 C3 A9 and size 3: copied starts at 2, where A9 continues a character, so
      // it drops to 1; C3 starts one, and the buffer gets 61 and the terminator. An uncut message
      // skips the loop.
      std::size_t copied = std::min(message.size(), size - 1);
      // Not within a character: a cut message stays UTF-8.
      while (copied > 0 && copied < message.size() &&
             (static_cast<unsigned char>(message[copied]) & 0xC0) == 0x80)
        --copied;
      std::memcpy(buffer, message.data(), copied);
      buffer[copied] = '\0';
    }
    return message.size();
  };
  if (!panel) return copyOut(gThreadError.message);
  std::lock_guard lock(panel->errorMutex);
  return copyOut(panel->error.message);
}

VELQUON_API int velquon_error_kind(velquon_panel* panel) {
  if (!panel) return gThreadError.kind;
  std::lock_guard lock(panel->errorMutex);
  return panel->error.kind;
}

VELQUON_API const char* velquon_where_looked(void) {
  // Outlives the call so that the returned pointer stays good, until the same thread calls again.
  thread_local std::string text;
  try {
    text = whereLooked();
  } catch (...) {
    // Building the text can run out of memory; the caller then gets an empty string, never NULL.
    text.clear();
  }
  return text.c_str();
}

VELQUON_API const char* velquon_version(void) {
  return VELQUON_VERSION;
}
