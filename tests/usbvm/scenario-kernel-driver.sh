#!/usr/bin/env bash
# A panel whose interfaces a kernel driver holds (1234:1501: usbhid with hid-generic binds to it).
# Listing it leaves the driver alone; the component attaches the special-mode interface by
# detaching the driver from that interface only, and the driver gets it back once the component
# lets go. The panel receives exactly the reports of the trace.
# shellcheck source=vm-lib.sh
source "$USBVM_LIB"
need_panel kernel --vid 1234 --pid 1501
plug kernel

dev=$(usb_device_of kernel)
if0=$dev/$(basename "$dev"):1.0 if1=$dev/$(basename "$dev"):1.1
driver() { basename "$(readlink "$1/driver" 2>/dev/null)" 2>/dev/null; }
# hid-generic's device on the interface, once it has read the report descriptor.
hid_device() {
  local d
  for d in "$1"/0003:1234:1501.*; do
    [ -s "$d/report_descriptor" ] && [ "$(driver "$d")" = hid-generic ] && { basename "$d"; return; }
  done
}
for _ in $(seq 600); do [ -n "$(hid_device "$if1")" ] && [ -n "$(hid_device "$if0")" ] && break; sleep 0.1; done
held=$(hid_device "$if1")
[ -n "$held" ] || { fail "hid-generic did not bind: $(driver "$if1")"; finish; }
echo "interface 1: $(driver "$if1"), $held"

"$VELQUON" list > list.txt 2> list.err || fail "velquon list exited $?"
grep '^1234:1501' list.txt
grep -q '^1234:1501 interface=0 input=5 panel=no ' list.txt || fail "interface 0: not listed as input=5 panel=no"
grep -q '^1234:1501 interface=1 input=8 panel=yes ' list.txt || fail "interface 1: not listed as input=8 panel=yes"
[ "$(hid_device "$if1")" = "$held" ] || fail "listing took the interface from its driver"

before=$(log_count kernel)
start_tool attached || finish
echo "while attached: interface 0 $(driver "$if0"), interface 1 $(driver "$if1")"
[ "$(driver "$if1")" = usbfs ] || fail "interface 1 is not held through usbfs but by: $(driver "$if1")"
[ "$(driver "$if0")" = usbhid ] || fail "interface 0 lost its driver"
stop_tool $tool 60

for _ in $(seq 600); do [ -n "$(hid_device "$if1")" ] && break; sleep 0.1; done
echo "after the end: interface 1 $(driver "$if1"), $(hid_device "$if1")"
[ -n "$(hid_device "$if1")" ] || fail "hid-generic did not get interface 1 back"

log_matches_trace kernel "$before"
head -n 4 sent.txt > attach.txt
expect_same "the attachment" <(attach_reports) attach.txt
finish
