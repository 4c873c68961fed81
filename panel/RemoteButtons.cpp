/*
 * Holds the table of the remote's keys, each with its command, label, tip and keyboard keys, and
 * finds entries in it. The table is built on the first call of all() and never changes after that,
 * so the pointers that forKeyboard() and forCommand() return stay good until the program exits.
 * RemoteControl looks up its buttons' texts here by command.
 */
#include "panel/RemoteButtons.h"

namespace remotebuttons {

const std::vector<RemoteButton>& all() {
  static const std::vector<RemoteButton> keys = [] {
    using namespace protocol;
    std::vector<RemoteButton> list;
    // A digit's command is its own value, and Qt's key codes for the digits run on from Qt::Key_0:
    // 7 gives command 7, label "7" and Qt::Key_7. One arg() fills both %1 places of the tip.
    for (int digit = 0; digit <= 9; ++digit)
      list.push_back({digit,
                      QString::number(digit),
                      QStringLiteral("Digit %1 (RC5 command %1)").arg(digit),
                      {Qt::Key_0 + digit}});
    // The command number in a tip is plain text, here 20; it does not follow the constant, so a
    // changed code needs both edited.
    list.push_back({kKeyUp,
                    QStringLiteral("\u25B2"),
                    QStringLiteral("Up (RC5 command 20) - arrow key"),
                    {Qt::Key_Up}});
    list.push_back({kKeyDown,
                    QStringLiteral("\u25BC"),
                    QStringLiteral("Down (RC5 command 21) - arrow key"),
                    {Qt::Key_Down}});
    list.push_back({kKeyLeft,
                    QStringLiteral("\u25C0"),
                    QStringLiteral("Left (RC5 command 22) - arrow key"),
                    {Qt::Key_Left}});
    list.push_back({kKeyRight,
                    QStringLiteral("\u25B6"),
                    QStringLiteral("Right (RC5 command 23) - arrow key"),
                    {Qt::Key_Right}});
    // Qt tells the main Enter key (Key_Return) from the keypad's (Key_Enter), so both are bound.
    list.push_back({kKeyOk,
                    QStringLiteral("OK"),
                    QStringLiteral("OK (RC5 command 87) - Enter"),
                    {Qt::Key_Return, Qt::Key_Enter}});
    list.push_back({kKeyStandby,
                    QStringLiteral("\u23FB"),
                    QStringLiteral("Standby (RC5 command 12) - P"),
                    {Qt::Key_P}});
    list.push_back({kKeyMute,
                    QStringLiteral("Mute"),
                    QStringLiteral("Mute (RC5 command 13) - M"),
                    {Qt::Key_M}});
    list.push_back({kKeyVolumeUp,
                    QStringLiteral("Vol +"),
                    QStringLiteral("Volume up (RC5 command 16) - +"),
                    {Qt::Key_Plus}});
    list.push_back({kKeyVolumeDown,
                    QStringLiteral("Vol \u2212"),
                    QStringLiteral("Volume down (RC5 command 17) - \u2212"),
                    {Qt::Key_Minus}});
    list.push_back({kKeyChannelUp,
                    QStringLiteral("Ch +"),
                    QStringLiteral("Channel up (RC5 command 32) - Page Up"),
                    {Qt::Key_PageUp}});
    list.push_back({kKeyChannelDown,
                    QStringLiteral("Ch \u2212"),
                    QStringLiteral("Channel down (RC5 command 33) - Page Down"),
                    {Qt::Key_PageDown}});
    // The panel service's next and previous screen: the "i" of a TV's on-screen display, and
    // back to the last programme.
    list.push_back({kKeyDisplay,
                    QStringLiteral("Display"),
                    QStringLiteral("Display (RC5 command 15) - I"),
                    {Qt::Key_I}});
    list.push_back({kKeyPreviousProgramme,
                    QStringLiteral("P<P"),
                    QStringLiteral("Previous programme P<P (RC5 command 34) - Backspace"),
                    {Qt::Key_Backspace}});
    return list;
  }();
  return keys;
}

const RemoteButton* forKeyboard(int qtKey) {
  // Taken by reference, since a pointer to a loop copy would dangle. The first match wins: a
  // keyboard key bound to two entries would reach only the earlier one.
  for (const RemoteButton& key : all())
    for (int bound : key.keyboardKeys)
      if (bound == qtKey) return &key;
  return nullptr;
}

const RemoteButton* forCommand(int command) {
  for (const RemoteButton& key : all())
    if (key.command == command) return &key;
  return nullptr;
}

}  // namespace remotebuttons
