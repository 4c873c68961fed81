#include "PanelShare.h"

#include "SocketDirectory.h"

#include "protocol/Rc5Decoder.h"
#include "protocol/RemoteKeys.h"

namespace share {

namespace {

std::string describe(const hid::InterfaceInfo& info) {
  return info.path.empty() ? std::string("the panel") : "the panel " + info.path;
}

}  // namespace

PanelShare::PanelShare(std::shared_ptr<hid::Backend> panels, Options options)
    : FPanels(std::move(panels)), FOptions(std::move(options)) {}

PanelShare::~PanelShare() {
  stop();
}

bool PanelShare::start(std::string& error) {
  const std::string problem = hid::socketpanel::servedDirectoryProblem(FOptions.directory);
  if (!problem.empty()) {
    error = "the panel cannot be shared: " + problem;
    return false;
  }
  core::PanelSession::Options session;
  session.choice = FOptions.choice;
  session.trace = FOptions.trace;
  session.notices = [this](const core::SessionNotice& notice) { noticed(notice); };
  session.inputReports = [this](const std::uint8_t* report, std::size_t length,
                                const std::optional<protocol::Rc5Code>& code) {
    inputReport(report, length, code);
  };
  FToHolder = std::make_unique<ReportForwarder>(
      [this](const std::uint8_t* report, std::size_t length) { sendToHolder(report, length); });
  FSession = std::make_unique<core::PanelSession>(FPanels, std::move(session));
  std::string missing;
  if (!FSession->open(missing)) log("no panel yet (" + missing + "); waiting for one");
  FKeys = std::thread([this] { passKeys(); });
  return true;
}

void PanelShare::stop() {
  {
    std::lock_guard lock(FOfferMutex);
    if (FStopped || !FSession) return;
    FStopped = true;
  }
  withdraw();
  FSession->close();  // the end sequence: blank and dark; nextEvent() now returns nothing
  if (FKeys.joinable()) FKeys.join();
  FToHolder.reset();  // no input report comes after the session's end
}

void PanelShare::noticed(const core::SessionNotice& notice) {
  using Kind = core::SessionNotice::Kind;
  switch (notice.kind) {
    case Kind::Attached:
      log(describe(notice.info) + " attached");
      offer(notice.info);
      break;
    case Kind::Lost:
      log(describe(notice.info) + " was lost (" + notice.detail + "); waiting for it to come back");
      withdraw();
      break;
    case Kind::CannotOpen:
      log("a panel cannot be used: " + notice.detail);
      break;
    case Kind::Missing:
    case Kind::LetGo:
      break;
  }
}

void PanelShare::offer(const hid::InterfaceInfo& panel) {
  std::lock_guard offering(FOfferMutex);
  if (FStopped) return;
  {
    std::lock_guard lock(FServerMutex);
    if (FServer) return;
  }
  hid::socketpanel::SocketPanelServer::Handlers handlers;
  handlers.outputReport = [this](const std::uint8_t* report, std::size_t length) {
    FHolderWrote = true;
    FSession->passReport(report, length);
  };
  // Set before the server's thread starts, read on it.
  auto self = std::make_shared<hid::socketpanel::SocketPanelServer*>(nullptr);
  handlers.connectionChanged = [this, self](bool connected) {
    holderChanged(connected, connected ? (*self)->clientPid() : 0);
  };
  handlers.notice = [this](const std::string& what) { log(what); };
  // The socket panel has the USB panel's IDs, so that its holder runs the panel kind's sequences.
  auto server = std::make_shared<hid::socketpanel::SocketPanelServer>(
      panel.vendorId, panel.productId, 8, std::move(handlers), FOptions.sharing);
  *self = server.get();
  std::string error;
  if (!server->start(error, FOptions.directory)) {
    log(error);
    return;
  }
  log("offered to group " + FOptions.sharing.groupName + " at " + server->socketPath());
  std::lock_guard lock(FServerMutex);
  FServer = std::move(server);
}

void PanelShare::withdraw() {
  std::lock_guard offering(FOfferMutex);
  std::shared_ptr<hid::socketpanel::SocketPanelServer> server;
  {
    std::lock_guard lock(FServerMutex);
    server = std::move(FServer);
  }
  if (!server) return;
  // Cuts the holder off (holderChanged(false) on this thread) and removes the socket.
  server->stop();
  log("withdrawn");
}

void PanelShare::holderChanged(bool connected, pid_t pid) {
  // The reports still on their way were meant for the program that has gone.
  if (!connected && FToHolder) FToHolder->clear();
  std::lock_guard writer(FWriterMutex);
  FHeld = connected;
  if (connected) {
    FHolderWrote = false;
    log("pid " + std::to_string(pid) + " holds the panel");
    return;
  }
  log("the holder let go; the panel is blank and dark");
  // A program that only looked (velquon list asks each panel whether it is free) changed nothing.
  if (!FHolderWrote) return;
  // Whatever the holder left (its modes off, a frame cut short), the panel gets the share's own
  // state whole: modes on, LEDs dark, the blank picture.
  FSession->setLeds(0);
  FSession->restore();
}

void PanelShare::inputReport(const std::uint8_t* report, std::size_t length,
                             const std::optional<protocol::Rc5Code>& code) {
  if (length == 0) return;
  if (code && remote::routeOf(FOptions.routes, remote::rc5Scancode(code->address, code->command)) ==
                  remote::Route::InputDevice)
    return;
  {
    std::lock_guard lock(FServerMutex);
    if (!FServer || !FServer->isConnected()) return;  // nobody to give it to
  }
  FToHolder->put(report, length);
}

void PanelShare::sendToHolder(const std::uint8_t* report, std::size_t length) {
  std::shared_ptr<hid::socketpanel::SocketPanelServer> server;
  {
    std::lock_guard lock(FServerMutex);
    server = FServer;
  }
  if (server) server->sendInput(report, length, FOptions.holderSendTimeoutMs);
}

void PanelShare::passKeys() {
  while (const std::optional<core::RemoteEvent> event = FSession->nextEvent(std::nullopt)) {
    if (event->kind != protocol::PressKind::Release) {
      // LED 4 shows the toggle bit of every code, as the panel's programs always did; while a
      // program holds the panel, the LEDs are its own.
      std::lock_guard writer(FWriterMutex);
      if (!FHeld) FSession->setLeds(protocol::toggleLeds(event->code.toggle));
    }
    const remote::Route route = remote::routeOf(
        FOptions.routes, remote::rc5Scancode(event->code.address, event->code.command));
    if (route != remote::Route::Holder && FOptions.keys) FOptions.keys(*event);
  }
}

std::string PanelShare::socketPath() const {
  std::lock_guard lock(FServerMutex);
  return FServer ? FServer->socketPath() : std::string();
}

pid_t PanelShare::holderPid() const {
  std::lock_guard lock(FServerMutex);
  return FServer ? FServer->clientPid() : 0;
}

void PanelShare::log(const std::string& what) const {
  if (FOptions.log) FOptions.log(what);
}

}  // namespace share
