#!/bin/sh
# vcd_annotations.sh BUS < ANNOTATIONS
# Turns sigrok-cli's i2c annotations (-A i2c, without sample numbers) into
# the transactions of the simulated camera's script form: one i2ctransfer
# command per transfer from a start to its stop, "w3@0x30 0x01 0x00 0x00",
# "r2" after a repeated start; a transfer whose address got a NACK as
# "nack 0x30". A malformed sequence (data outside a message, a stop with no
# start) fails the decode with the line quoted.
bus=$1
awk -v bus="$bus" '
function fail(why) { printf "vcd_annotations: line %d: %s: %s\n", NR, why, $0 > "/dev/stderr"; bad = 1; exit 1 }
function flush_msg() {
  if (kind == "") return
  cmd = cmd " " kind count
  if (addr != last_addr) { cmd = cmd "@0x" addr; last_addr = addr }
  if (kind == "w") cmd = cmd data
  kind = ""
}
{ sub(/^i2c-1: /, "") }
/^[01]$/ || /^(Write|Read)$/ { next }
/^Start( repeat)?$/ {
  if ($0 == "Start" && open) fail("start inside a transfer")
  if ($0 != "Start" && !open) fail("repeated start outside a transfer")
  if (!open) { cmd = "i2ctransfer -y " bus; last_addr = ""; nack = ""; open = 1 }
  flush_msg(); expect = "addr"; next
}
/^Address (write|read): [0-9A-F][0-9A-F]$/ {
  if (!open || expect != "addr") fail("address out of place")
  kind = ($2 == "write:") ? "w" : "r"; addr = tolower($3); count = 0; data = ""; expect = "addr_ack"; next
}
/^(ACK|NACK)$/ {
  if (expect == "addr_ack") { if ($0 == "NACK") nack = addr; expect = "data"; next }
  if (expect != "data_ack") fail("acknowledge out of place")
  if ($0 == "NACK" && kind == "w") nack = addr
  expect = "data"; next
}
/^Data (write|read): [0-9A-F][0-9A-F]$/ {
  if (!open || expect != "data") fail("data out of place")
  count++; if (kind == "w") data = data " 0x" tolower($3); expect = "data_ack"; next
}
/^Stop$/ {
  if (!open) fail("stop outside a transfer")
  flush_msg(); print (nack != "" ? "nack 0x" nack : cmd); open = 0; next
}
{ fail("not an i2c annotation") }
END { if (!bad && open) { print "vcd_annotations: the last transfer has no stop" > "/dev/stderr"; exit 1 } }
'
