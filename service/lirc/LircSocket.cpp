/*
 * Serves a Unix stream socket whose clients get a line of text for each press or repeat of a
 * mapped key and a reply to each command they send. key() puts lines into the clients' queues
 * under FMutex and writes to an eventfd; run(), on a thread of its own, wakes from poll(), takes
 * the queued text and sends it without blocking. While that thread runs, it alone accepts, reads,
 * writes and drops clients, so it needs the mutex just for what other threads also touch. stop()
 * joins the thread before it closes any descriptor.
 */
#include "service/lirc/LircSocket.h"

#include "input/KeyNames.h"
#include "socket/SocketChannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace service {

namespace {

// A stale socket (its server gone) refuses a connection; one that answers belongs to a live
// server.
bool answers(const sockaddr_un& address) {
  // The probe is closed at once; a live server sees a client that comes and goes.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The 1 after DATA is the number of data lines that follow, so data must be a single line. VERSION
// is answered with the lines BEGIN, VERSION, SUCCESS, DATA, 1, velquon, END.
std::string reply(const std::string& command, bool success, const std::string& data) {
  std::string text = "BEGIN\n" + command + "\n" + (success ? "SUCCESS\n" : "ERROR\n");
  if (!data.empty()) text += "DATA\n1\n" + data + "\n";
  return text + "END\n";
}

}  // namespace

LircSocket::LircSocket(Options options) : FOptions(std::move(options)) {}

LircSocket::~LircSocket() {
  // A std::thread that is still joinable when destroyed ends the program, so it has to be joined
  // first.
  stop();
}

std::string LircSocket::line(std::uint64_t code, unsigned repeat, const std::string& button,
                             const std::string& remote) {
  // The front part takes 20 characters and its null. The mask keeps the repeat at two digits, so
  // repeat 256 prints as 00 again. Code 1296 at repeat 1 starts the line with "0000000000000510 01
  // ".
  char text[64];
  std::snprintf(text, sizeof text, "%016llx %02x ", static_cast<unsigned long long>(code),
                repeat & 0xFFu);
  return text + button + " " + remote + "\n";
}

bool LircSocket::start(std::string& error) {
  if (FStarted) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its ending null, hence >=: with the 108 bytes of Linux, 107
  // characters fit. The zero-filled address supplies the null.
  if (FOptions.path.empty() || FOptions.path.size() >= sizeof address.sun_path) {
    error = "the LIRC socket's path \"" + FOptions.path + "\" is empty or too long";
    return false;
  }
  std::memcpy(address.sun_path, FOptions.path.c_str(), FOptions.path.size());
  struct stat existing {};
  // lstat() looks at the path itself, so a symbolic link counts as something that is no socket and
  // is not followed.
  if (::lstat(FOptions.path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) {
      error = FOptions.path + " is there and is no socket: the LIRC socket is not made over it";
      return false;
    }
    // bind() fails on a path that exists, even one left by a dead server, so a socket that nobody
    // answers on is removed first.
    if (answers(address)) {
      error = "another server already answers at " + FOptions.path;
      return false;
    }
    ::unlink(FOptions.path.c_str());
  }
  FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The message is made first because close() may change errno. Both descriptors go back to -1, so
  // start() can be tried again.
  auto fail = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    if (FListen >= 0) ::close(FListen);
    if (FWake >= 0) ::close(FWake);
    FListen = FWake = -1;
    return false;
  };
  if (FListen < 0 || FWake < 0) return fail("no LIRC socket");
  if (::bind(FListen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail("the LIRC socket cannot be made at " + FOptions.path);
  // Open to all: who may read the keys is decided on each client's credentials.
  if (::chmod(FOptions.path.c_str(), 0666) != 0 || ::listen(FListen, 64) != 0) {
    ::unlink(FOptions.path.c_str());
    return fail("the LIRC socket at " + FOptions.path + " cannot listen");
  }
  {
    std::lock_guard lock(FMutex);
    // Still true after an earlier stop(); run() would return at once if it were not cleared before
    // the thread starts.
    FStopping = false;
  }
  FStarted = true;
  FThread = std::thread([this] { run(); });
  return true;
}

void LircSocket::stop() {
  if (!FStarted) return;
  {
    std::lock_guard lock(FMutex);
    // Set before the wake-up, so that run() finds it at the top of its next round. Without the
    // write the thread could stay in poll(), which has no time limit, and join() would not return.
    FStopping = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
  FThread.join();
  std::map<int, Client> clients;
  {
    std::lock_guard lock(FMutex);
    // Moved out under the mutex because clients() may be looking at the map from another thread;
    // the descriptors are closed after the lock is released.
    clients.swap(FClients);
  }
  for (auto& [id, client] : clients) ::close(client.fd);
  ::close(FListen);
  ::close(FWake);
  ::unlink(FOptions.path.c_str());
  FListen = FWake = -1;
  FStarted = false;
}

std::size_t LircSocket::clients() const {
  std::lock_guard lock(FMutex);
  return FClients.size();
}

void LircSocket::key(const remote::KeyEvent& event) {
  if (event.kind == remote::KeyEvent::Kind::Release) return;
  // Counted before the tests for a mapped key and for clients, so the number follows the held key
  // and not the lines sent: a press gives 0, the next two codes 1 and 2, and a client that joins
  // during a hold sees the count as it stands.
  FRepeat = event.kind == remote::KeyEvent::Kind::Press ? 0 : FRepeat + 1;
  if (!event.key) return;
  const std::string text =
      line(event.scancode, FRepeat, remote::keyNameForCode(*event.key), kRemoteName);
  {
    std::lock_guard lock(FMutex);
    if (FClients.empty()) return;
    for (auto& [id, client] : FClients) queueLocked(client, text);
  }
  // One write serves all clients, and the eventfd adds up writes that come before the thread
  // wakes. A full counter refuses the write but is readable already, so the thread wakes all the
  // same.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
}

void LircSocket::queueLocked(Client& client, const std::string& text) {
  if (client.overflow) return;
  // Just marks the client, because this may be the keys thread and dropping is left to run(). With
  // 64 entries waiting the next one sets the mark, and later text is ignored. A reply counts as
  // one entry, whatever its number of lines.
  if (client.lines >= kMaxQueuedLines) {
    client.overflow = true;
    return;
  }
  client.queued += text;
  ++client.lines;
}

void LircSocket::run() {
  std::vector<pollfd> fds;
  std::vector<int> ids;
  for (;;) {
    fds.clear();
    ids.clear();
    // The wake-up and listening descriptors hold places 0 and 1, so the client at place i is ids[i
    // - 2]; fds and ids must grow together.
    fds.push_back({FWake, POLLIN, 0});
    fds.push_back({FListen, POLLIN, 0});
    std::vector<std::pair<int, std::string>> dropped;
    {
      std::lock_guard lock(FMutex);
      if (FStopping) return;
      for (auto& [id, client] : FClients) {
        if (client.overflow) {
          // Put off until the lock is released: drop() takes FMutex itself and erases from the map
          // being walked here.
          dropped.emplace_back(
              id, "it read none of the last " + std::to_string(kMaxQueuedLines) + " keys");
          continue;
        }
        // New text is taken once the last batch is written whole, which also starts the line count
        // again. A client that stops reading can thus have one batch in writing and 64 more
        // entries in queued before it overflows.
        if (client.writing.empty() && !client.queued.empty()) {
          client.writing.swap(client.queued);
          client.lines = 0;
        }
        // POLLOUT is asked for just while there is text to send; an idle socket is writable nearly
        // all the time and would keep poll() from sleeping.
        fds.push_back(
            {client.fd, static_cast<short>(POLLIN | (client.writing.empty() ? 0 : POLLOUT)), 0});
        ids.push_back(id);
      }
    }
    for (const auto& [id, why] : dropped) drop(id, why);
    if (!dropped.empty()) continue;
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      log(std::string("the LIRC socket cannot wait: ") + std::strerror(errno));
      return;
    }
    if (fds[0].revents & POLLIN) {
      // One read sets the eventfd back to zero however many writes it gathered; left unread, it
      // would make poll() return at once each time.
      std::uint64_t count;
      [[maybe_unused]] const ssize_t read = ::read(FWake, &count, sizeof count);
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const int id = ids[i - 2];
      Client* client;
      {
        std::lock_guard lock(FMutex);
        auto found = FClients.find(id);
        if (found == FClients.end()) continue;
        client = &found->second;  // the node stays: only this thread erases
      }
      std::string why;
      bool keep = true;
      // Hang-ups and errors go through the read too, so that recv() supplies the reason. A client
      // that is to go is not written to any more.
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) keep = readCommands(*client, why);
      if (keep && (fds[i].revents & POLLOUT)) keep = flush(*client, why);
      if (!keep) drop(id, why);
    }
    // Comes after the clients' turn. Connections beyond the limit of one wake-up keep the
    // listening socket readable, so the next poll() returns at once and the rest are taken then.
    if (fds[1].revents & POLLIN) acceptSome();
  }
}

void LircSocket::acceptSome() {
  for (std::size_t n = 0; n < kAcceptsPerWake; ++n) {
    const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // none waiting (or a client that gave up meanwhile)
    const auto credentials = hid::socketpanel::peerCredentials(fd);
    const auto groups = hid::socketpanel::peerGroups(fd);
    if (!credentials || !groups) {
      log("LIRC client refused: its credentials cannot be read");
      ::close(fd);
      continue;
    }
    const std::string who = "LIRC client pid " + std::to_string(credentials->pid);
    if (FOptions.admit) {
      const Admission admission = FOptions.admit(Peer{*credentials, *groups});
      // Either text refuses the client, and both empty admit it. The log prefers the notice where
      // there is one.
      if (!admission.refusal.empty() || !admission.notice.empty()) {
        log(who + " refused: " + (admission.notice.empty() ? admission.refusal : admission.notice));
        ::close(fd);
        continue;
      }
    }
    bool full;
    {
      std::lock_guard lock(FMutex);
      // Counted and added under one lock, while closing and logging wait until it is released, so
      // a slow log callback does not hold up key().
      full = FClients.size() >= kMaxClients;
      if (!full) {
        Client& client = FClients[FNextId++];
        client.fd = fd;
        client.who = who;
      }
    }
    if (full) {
      log(who + " refused: " + std::to_string(kMaxClients) + " LIRC clients are connected");
      ::close(fd);
    } else {
      log(who + " connected");
    }
  }
}

bool LircSocket::readCommands(Client& client, std::string& why) {
  char bytes[512];
  for (;;) {
    const ssize_t count = ::recv(client.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (count == 0) {
      // drop() compares this exact text to log a plain departure; change both together.
      why = "it went";
      return false;
    }
    if (count < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
      why = std::string("it cannot be read: ") + std::strerror(errno);
      return false;
    }
    client.in.append(bytes, static_cast<std::size_t>(count));
    // One read may bring several commands or part of one: after "VERSION\nVER" the first is
    // answered and "VER" stays in client.in until its newline comes.
    for (std::size_t end; (end = client.in.find('\n')) != std::string::npos;) {
      std::string command = client.in.substr(0, end);
      client.in.erase(0, end + 1);
      while (!command.empty() && (command.back() == '\r' || command.back() == ' '))
        command.pop_back();
      if (command.empty()) continue;
      const std::string verb = command.substr(0, command.find(' '));
      const std::string answer = verb == "VERSION"
                                     ? reply(command, true, "velquon")
                                     : reply(command, false, "unknown command: \"" + verb + "\"");
      // Locked because key() fills the same queue; replies and key lines go out in the order they
      // were queued.
      std::lock_guard lock(FMutex);
      queueLocked(client, answer);
    }
    // What is left here has no newline, so this limits how much of an unfinished command is held.
    if (client.in.size() > kMaxCommandLine) {
      why = "it sent a command line longer than " + std::to_string(kMaxCommandLine) + " bytes";
      return false;
    }
  }
  // Answers go out on the next round.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(FWake, &one, sizeof one);
  return true;
}

// True means the client stays, not that all is written: when the socket's buffer is full the rest
// remains in writing, and run() asks for POLLOUT again. MSG_NOSIGNAL turns a write to a closed
// peer into an error instead of SIGPIPE, which by default ends the process.
bool LircSocket::flush(Client& client, std::string& why) {
  while (!client.writing.empty()) {
    const ssize_t count = ::send(client.fd, client.writing.data(), client.writing.size(),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
    if (count > 0) {
      client.writing.erase(0, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    why = std::string("it cannot be written: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Once the entry is erased under the lock, key() can queue nothing more for it, and the descriptor
// is closed after that. References to the client in the map are dead when this returns.
void LircSocket::drop(int id, const std::string& why) {
  Client client;
  {
    std::lock_guard lock(FMutex);
    auto found = FClients.find(id);
    if (found == FClients.end()) return;
    client = std::move(found->second);
    FClients.erase(found);
  }
  ::close(client.fd);
  log(client.who + (why == "it went" ? " went" : " dropped: " + why));
}

// Called without FMutex held, so the callback may itself call clients().
void LircSocket::log(const std::string& what) const {
  if (FOptions.log) FOptions.log(what);
}

}  // namespace service
