# shellcheck shell=bash
# python-vm-check.sh -- sourced by package-vm-job.sh inside the usb-vm machine, after the
# installation, with fail(), reports.log (the emulated panel's output reports) and the installed
# velquon: the installed python3-velquon, with nothing of the build tree, shows a picture on the
# emulated USB panel and reads a key that the panel sends.
echo "== python3-velquon: a picture and a key on the emulated panel"
mark=$(wc -l <reports.log)
taskset -c 0 /usr/bin/python3 - >python.out 2>python.err <<'PY' &
import velquon
from PIL import Image, ImageDraw

assert velquon.__file__.startswith("/usr/lib/python3/dist-packages/velquon/"), velquon.__file__
image = Image.new("1", (128, 64), 1)
draw = ImageDraw.Draw(image)
draw.rectangle((8, 8, 50, 40), fill=0)
draw.text((60, 20), "python3", fill=0)
with open("expected.frame", "wb") as expected:
    expected.write(velquon.picture.frame_bytes(image))
with velquon.Panel() as panel:
    panel.show(image)
    print("shown", flush=True)
    key = panel.read_key(120)
    print(f"key {key.action.name} {key.address} {key.command} {key.toggle}" if key else "key none")
PY
python=$!
for _ in $(seq 600); do
  grep -q '^shown' python.out && break
  kill -0 "$python" 2>/dev/null || break
  sleep 0.1
done
if grep -q '^shown' python.out; then
  # The glass that the reports since the script started give, once the logger has them all.
  shown=
  for _ in $(seq 100); do
    tail -n +"$((mark + 1))" reports.log >reports-python.log
    velquon replay reports-python.log --lcd glass-python.pbm 2>/dev/null &&
      /usr/bin/python3 -c '
import sys
glass = open("glass-python.pbm", "rb").read()[-1024:]
sys.exit(glass != open("expected.frame", "rb").read())' && { shown=1; break; }
    sleep 0.2
  done
  [ -n "$shown" ] || fail "the glass does not show the picture of python3-velquon"
  [ -n "$shown" ] && echo "the glass shows the picture ($(wc -l <reports-python.log) reports)"
  panel send 0C 17 45  # RC5 address 5, command 23, toggle 0
else
  fail "python3-velquon did not show its picture: $(cat python.err)"
fi
wait "$python" || fail "the Python script ended with status $?: $(cat python.err)"
cat python.out
grep -q '^key PRESS 5 23 0$' python.out || fail "python3-velquon did not read the key press"
