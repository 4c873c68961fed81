#pragma once

#include "KeyMap.h"
#include "PanelSession.h"
#include "ReportForwarder.h"
#include "SocketPanelServer.h"

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace share {

// The panel service's work, without the input device: holds the USB panel through a panel core
// session, follows it across unplug and replug, and offers it as a shared socket panel
// (hid/socket/SharedPanel.h) that one program at a time holds for the display and the LEDs.
//
// One writer at a time. While a program holds the socket panel, only its reports reach the panel,
// as they are (PanelSession::passReport); the share writes nothing of its own in between (the
// expander byte that carries the LEDs also carries the chip selects of the holder's frame
// transfer). With no holder the panel is blank and dark but for LED 4, which shows the toggle bit
// of the remote's codes. When the holder lets go or dies, the panel is brought back to that state
// (the attach and restore sequences with a blank picture and dark LEDs); the next holder attaches
// it late, with its own full refresh.
//
// The socket panel lives as long as the USB panel: it is withdrawn when the panel goes (its
// holder sees an unplug) and offered anew, under a new name, when the panel is back (the holder
// attaches again and sends everything).
//
// Keys. Every input report goes to the holder as it is, but for RC5 codes that the routes send to
// the input device alone; every remote event (press, hold, release) goes to the keys handler but
// for codes routed to the holder alone. The keys handler never waits for the holder: a report is
// decoded once, its key queued for the handler, and only then handed to a thread of its own that
// writes it to the holder (a holder that takes nothing for holderSendTimeoutMs is cut off).
//
// Threads: the session's thread (reading, following the panel, offering the socket panel), the
// socket panel's server thread (the holder's reports), one that hands the remote events to the
// keys handler and one that writes the input reports to the holder. Handlers are called on those
// threads; they must not call the share.
class PanelShare {
 public:
  struct Options {
    core::PanelChoice choice;
    std::string directory;  // where the panel is offered, fit by servedDirectoryProblem()
    hid::socketpanel::SocketPanelServer::Sharing sharing;
    remote::RouteMap routes;
    // A remote event for the input device.
    std::function<void(const core::RemoteEvent& event)> keys;
    // A sentence for the service's log: the panel attached or lost, a holder came or went, a
    // program was refused.
    std::function<void(const std::string& what)> log;
    core::PanelSession::ReportTrace trace;  // every report to and from the USB panel; may be empty
    // How long an input report waits for room in the holder's socket before the holder, who
    // takes nothing, is cut off.
    int holderSendTimeoutMs = hid::socketpanel::SocketPanelServer::kSendTimeoutMs;
  };

  PanelShare(std::shared_ptr<hid::Backend> panels, Options options);
  // stop().
  ~PanelShare();
  PanelShare(const PanelShare&) = delete;
  PanelShare& operator=(const PanelShare&) = delete;

  // Looks for the panel and offers it when it is there; goes on looking for it otherwise. False,
  // with the reason in error, only when the panel can never be shared (the directory is unfit).
  bool start(std::string& error);
  // Cuts the holder off, withdraws the socket panel, leaves the USB panel blank and dark (the end
  // sequence) and lets it go. Idempotent.
  void stop();

  // The socket panel's path while it is offered; empty otherwise.
  std::string socketPath() const;
  // The holder's process id; 0 while nobody holds the panel.
  pid_t holderPid() const;

 private:
  void noticed(const core::SessionNotice& notice);
  void offer(const hid::InterfaceInfo& panel);
  void withdraw();
  void holderChanged(bool connected, pid_t pid);
  void inputReport(const std::uint8_t* report, std::size_t length,
                   const std::optional<protocol::Rc5Code>& code);
  void sendToHolder(const std::uint8_t* report, std::size_t length);
  void passKeys();
  void log(const std::string& what) const;

  const std::shared_ptr<hid::Backend> FPanels;
  const Options FOptions;
  std::unique_ptr<core::PanelSession> FSession;

  // The one writer: held while a holder is told of or the share writes LED 4, so that no LED write
  // comes between the holder's reports.
  mutable std::mutex FWriterMutex;
  bool FHeld = false;
  std::atomic<bool> FHolderWrote{false};  // whether the holder has sent a report

  mutable std::mutex FServerMutex;  // guards FServer's pointer (the server is thread-safe)
  std::shared_ptr<hid::socketpanel::SocketPanelServer> FServer;
  std::mutex FOfferMutex;  // one offer or withdrawal at a time

  std::unique_ptr<ReportForwarder> FToHolder;  // the input reports on their way to the holder

  std::thread FKeys;
  bool FStopped = false;
};

}  // namespace share
