#!/bin/sh
# The emulated board's start script (/board/init in the guest; tools/board.sh
# puts it there at each boot). Mounts the kernel's file systems, loads the
# i2c controller's driver and i2c-dev, finds the bus QEMU models, installs
# the packages in /board/packages with dpkg, then runs /board/cmd (its output
# and exit status sent back on the console between marker lines, and the
# files left in /board/out) or gives a shell. Powers the board off at the end.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t tracefs tracefs /sys/kernel/tracing
mkdir -p /board/out /board/files

# mark NAME FILE: FILE's bytes on the console, base64, between marker lines
# (each marker on a line of its own, whatever was printed before).
mark() {
  echo
  echo "@@board:begin $1@@"
  base64 "$2"
  echo "@@board:end $1@@"
}

finish() {
  dmesg >/board/out/dmesg.txt 2>&1
  if [ -f /board/cmd ] && [ -n "$(ls -A /board/out)" ]; then
    tar -C /board/out -cf /board/out.tar . && mark out.tar /board/out.tar
  fi
  echo
  echo "@@board:exit $1@@"
  sync
  reboot -f
  sleep 10
}

kver=$(uname -r)
for m in i2c-versatile i2c-dev; do
  if ! insmod "/lib/modules/$kver/$m.ko"; then
    echo "board: insmod $m failed"
    finish 125
  fi
done
# The device tree declares two i2c controllers; QEMU models only the one at
# 0x10016000 (the other's transfers hang until the driver's timeout).
bus=
for d in /sys/bus/i2c/devices/i2c-*; do
  case "$(readlink -f "$d")" in *10016000*) bus=${d##*/i2c-} ;; esac
done
if [ -z "$bus" ] || [ ! -c "/dev/i2c-$bus" ]; then
  echo "board: no i2c-dev node for the controller at 0x10016000"
  ls -l /sys/bus/i2c/devices/ /dev/i2c-* 2>&1
  finish 125
fi
echo "$bus" >/board/bus
echo "board: kernel $kver, i2c bus $bus (/dev/i2c-$bus), up $(cut -d" " -f1 /proc/uptime) s"

if ls /board/packages/*.deb >/dev/null 2>&1; then
  if ! dpkg -i /board/packages/*.deb >/board/out/dpkg.log 2>&1; then
    cat /board/out/dpkg.log
    echo "board: dpkg -i failed"
    finish 125
  fi
  echo "board: installed $(cd /board/packages && ls *.deb | tr '\n' ' ')"
fi

if [ -f /board/cmd ]; then
  cd /board/files || finish 125
  # The output also on the console as it comes, so that the log of a board
  # stopped by its timeout shows how far the command got.
  (VM415K_BOARD_BUS=$bus sh /board/cmd 2>/board/stderr </dev/null; echo $? >/board/status) | tee /board/stdout
  status=$(cat /board/status)
  mark stdout /board/stdout
  mark stderr /board/stderr
  finish "$status"
fi
echo "board: a shell on the console; the sensor's bus is /dev/i2c-$bus; 'exit' powers the board off"
cd /board/files
VM415K_BOARD_BUS=$bus setsid cttyhack sh
finish 0
