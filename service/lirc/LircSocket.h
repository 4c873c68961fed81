#pragma once

#include "input/KeyEvents.h"
#include "server/SocketPanelServer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace service {

// The remote's keys for LIRC clients (irw, irexec, Kodi): a Unix socket that speaks lircd's
// protocol. Each press of a mapped key is one line "CODE REPEAT BUTTON REMOTE\n" as lircd writes
// it: the code in 16 hex digits (here the RC5 scancode, address * 256 + command), the repeat count
// in two (0 for the press, one more for each code of the held key), the key map's key name
// (KEY_VOLUMEUP, as lircd's devinput driver names keys) and the remote's name. A client's command
// lines are answered as lircd answers them (BEGIN, the command, SUCCESS or ERROR, DATA, END);
// VERSION is known, any other command is refused.
//
// Keys never wait on a client: key() queues the line for each client under a short lock and wakes
// the socket's thread, which alone writes, without blocking. A client whose queue is full (it reads
// nothing) is dropped with a log line; beyond kMaxClients a connection is closed at once; each
// wake-up accepts kAcceptsPerWake connections at most, so a flood of them holds up no write.
//
// Who may connect is the admission callback's to decide, on the peer's credentials and groups as
// the kernel recorded them (the panel's group policy, service/AccessPolicy); the socket itself is
// open to all (mode 0666), a refused client is closed with a log line.
class LircSocket {
 public:
  static constexpr std::size_t kMaxClients = 64;
  static constexpr std::size_t kMaxQueuedLines = 64;  // per client, beyond its socket's buffer
  static constexpr std::size_t kAcceptsPerWake = 16;
  static constexpr std::size_t kMaxCommandLine = 512;
  static constexpr char kRemoteName[] = "velquon";

  using Peer = hid::socketpanel::SocketPanelServer::Peer;
  using Admission = hid::socketpanel::SocketPanelServer::Admission;

  struct Options {
    std::string path;
    // Decides on a client; may be empty (all are taken).
    std::function<Admission(const Peer&)> admit;
    // A sentence for the service's log: a client came, went, was refused or dropped.
    std::function<void(const std::string&)> log;
  };

  explicit LircSocket(Options options);
  ~LircSocket();  // stop()
  LircSocket(const LircSocket&) = delete;
  LircSocket& operator=(const LircSocket&) = delete;

  // Makes the socket (a stale socket at the path is replaced, one that answers is not) and starts
  // its thread. False with the reason in error.
  bool start(std::string& error);
  // Closes the clients and removes the socket. Idempotent.
  void stop();

  // A remote key event, on the keys thread: a press or a repeat of a mapped key becomes a line for
  // every client; a release and an unmapped code none.
  void key(const remote::KeyEvent& event);

  // The line lircd writes for a key.
  static std::string line(std::uint64_t code, unsigned repeat, const std::string& button,
                          const std::string& remote);

  // The clients connected now.
  std::size_t clients() const;

 private:
  struct Client {
    // Set when it comes; read by both threads.
    int fd = -1;
    std::string who;  // for the log
    // Guarded by FMutex.
    std::string queued;     // lines for it that the socket's thread has not taken yet
    std::size_t lines = 0;  // of queued
    bool overflow = false;  // its queue was full: it is dropped
    // The socket's thread's alone.
    std::string writing;  // taken from queued, not yet written whole
    std::string in;       // a command line not yet ended
  };

  void run();
  void acceptSome();
  // With FMutex held: the text for the client, or its overflow.
  void queueLocked(Client& client, const std::string& text);
  // On the socket's thread; false, with the reason, where the client is to go.
  bool readCommands(Client& client, std::string& why);
  bool flush(Client& client, std::string& why);
  void drop(int id, const std::string& why);
  void log(const std::string& what) const;

  Options FOptions;
  int FListen = -1;
  int FWake = -1;  // an eventfd: key() has queued lines
  std::thread FThread;
  bool FStarted = false;

  mutable std::mutex FMutex;  // guards the fields below
  std::map<int, Client> FClients;
  int FNextId = 1;
  bool FStopping = false;

  // The keys thread's own.
  unsigned FRepeat = 0;
};

}  // namespace service
