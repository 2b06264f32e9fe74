/*
 * Renders bus events as lines of a shell script: successful transactions become i2ctransfer
 * commands, pauses become sleep, and the rest become # comments. TraceFormatter::line remembers in
 * target which address each descriptor was set to, so events must be passed in bus order, opens
 * and ioctls included, or plain writes lose their address.
 */
#include "sim/camera/trace.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstdio>
#include <cstring>

namespace simcam {
namespace {

std::string hex2(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", v & 0xffu);
    return text;
}

std::string bytes_text(const std::vector<uint8_t> &bytes)
{
    std::string text;
    for (uint8_t b : bytes) {
        text += " " + hex2(b);
    }
    return text;
}

// A duration for sleep(1): seconds with the digits it needs, down to 1 us.
std::string seconds_text(uint64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(ns) / 1e9);
    std::string t = text;
    // 10 ms goes from "0.010000" to "0.01", and 2 s from "2.000000" to "2." and then "2". The loop
    // stops at the point at the latest, so zeros before it survive.
    while (t.back() == '0') {
        t.pop_back();
    }
    if (t.back() == '.') {
        t.pop_back();
    }
    // Anything that rounds to zero microseconds is raised to one, so the pause stays visible in
    // the trace.
    return t == "0" ? "0.000001" : t;
}

std::string head(unsigned bus)
{
    // The -y option skips i2ctransfer's confirmation prompt, so the lines can run unattended.
    return "i2ctransfer -y " + std::to_string(bus);
}

} // namespace

bool is_transaction(const sim::BusEvent &e)
{
    // The result is not looked at, so failed transactions count as well.
    return e.op == sim::BusOp::Write || e.op == sim::BusOp::Transfer;
}

std::string TraceFormatter::line(const sim::BusEvent &e)
{
    const std::string conn = "descriptor " + std::to_string(e.conn);
    switch (e.op) {
    case sim::BusOp::Open:
        // A descriptor number can be reused after a close; the reset keeps it from inheriting the
        // previous address.
        target[e.conn] = -1;
        return "# open /dev/i2c-" + std::to_string(e.bus) + " (" + conn + ")";
    case sim::BusOp::Ioctl:
        if (e.request == I2C_SLAVE_FORCE || e.request == I2C_SLAVE) {
            const char *name = e.request == I2C_SLAVE_FORCE ? "I2C_SLAVE_FORCE" : "I2C_SLAVE";
            // A refused ioctl leaves the earlier address in force.
            if (e.result >= 0) {
                target[e.conn] = static_cast<int>(e.arg);
            }
            return std::string("# ") + name + " " + hex2(static_cast<unsigned>(e.arg)) + " (" + conn + ")" +
                   (e.result < 0 ? std::string(" failed: ") + std::strerror(e.err) : "");
        }
        return "# ioctl " + hex2(static_cast<unsigned>(e.request)) + " (" + conn + ")";
    case sim::BusOp::Read:
        return "# plain read of " + std::to_string(e.arg) + " bytes refused (" + conn + ")";
    case sim::BusOp::Pause:
        return "sleep " + seconds_text(e.arg);
    case sim::BusOp::Write: {
        // A plain write carries no address of its own, so it comes from the descriptor's last
        // successful slave ioctl; without one it prints as "?" and the line is commented out.
        auto it = target.find(e.conn);
        const int addr = it == target.end() ? -1 : it->second;
        std::string cmd = head(e.bus) + " w" + std::to_string(e.bytes.size()) + "@" +
                          (addr < 0 ? std::string("?") : hex2(static_cast<unsigned>(addr))) + bytes_text(e.bytes);
        if (e.result < 0 || addr < 0) {
            return "# failed (" + std::string(std::strerror(e.err)) + "): " + cmd;
        }
        return cmd;
    }
    case sim::BusOp::Transfer: {
        std::string cmd = head(e.bus);
        int addr = -1;
        for (const sim::I2cMsgRecord &m : e.msgs) {
            const bool rd = (m.flags & I2C_M_RD) != 0;
            cmd += std::string(" ") + (rd ? "r" : "w") + std::to_string(m.len);
            // i2ctransfer reuses the previous message's address when none is given, so it is
            // printed only on a change. Writing 0x01 0x00 to 0x30 and then reading one byte gives
            // "w2@0x30 0x01 0x00 r1".
            if (m.addr != addr) {
                cmd += "@" + hex2(m.addr);
                addr = m.addr;
            }
            if (!rd) {
                cmd += bytes_text(m.data);
            }
        }
        // Commented out so that replaying the trace does not repeat a transfer that failed in the
        // run.
        if (e.result < 0) {
            return "# failed (" + std::string(std::strerror(e.err)) + "): " + cmd;
        }
        return cmd;
    }
    }
    return "# ?";
}

} // namespace simcam
