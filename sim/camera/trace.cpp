/*
 * Turns bus events into shell lines and reads i2ctransfer lines back into messages. Successful
 * writes and transfers become i2ctransfer commands and pauses become sleep, while other events and
 * failures become # comments that a shell skips. A plain write event is addressed through its
 * descriptor, so the formatter remembers in target the address last set on each one; it must
 * therefore see the events in the order they happened. The parser keeps no state between lines.
 */
#include "sim/camera/trace.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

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
    // Trailing zeros go first, then a bare point, so 10 ms turns from 0.010000 into 0.01 and one
    // second into 1. The point stops the loop, which keeps the zeros of a whole number such as 10.
    while (t.back() == '0') {
        t.pop_back();
    }
    if (t.back() == '.') {
        t.pop_back();
    }
    // Anything that rounds to zero, such as 400 ns, is raised to the smallest step printed, so the
    // pause stays in the trace.
    return t == "0" ? "0.000001" : t;
}

std::string head(unsigned bus)
{
    return "i2ctransfer -y " + std::to_string(bus);
}

// Unsigned number in C notation (decimal, 0x hex, 0 octal); false if not one.
bool parse_number(const std::string &text, unsigned long max, unsigned long &out)
{
    // strtoul would accept a sign and wrap a negative number round to a huge one, so signs are
    // refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // The whole word must be a number: trailing characters, overflow and values above max are all
    // refused, and out keeps its old value.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max) {
        return false;
    }
    out = v;
    return true;
}

} // namespace

bool is_transaction(const sim::BusEvent &e)
{
    // The result is not looked at, so failed writes and transfers count as well.
    return e.op == sim::BusOp::Write || e.op == sim::BusOp::Transfer;
}

std::string TraceFormatter::line(const sim::BusEvent &e)
{
    const std::string conn = "descriptor " + std::to_string(e.conn);
    switch (e.op) {
    case sim::BusOp::Open:
        // Descriptor numbers can be reused, so an address left from an earlier opening must not
        // carry over to this one.
        target[e.conn] = -1;
        return "# open /dev/i2c-" + std::to_string(e.bus) + " (" + conn + ")";
    case sim::BusOp::Ioctl:
        if (e.request == I2C_SLAVE_FORCE || e.request == I2C_SLAVE) {
            const char *name = e.request == I2C_SLAVE_FORCE ? "I2C_SLAVE_FORCE" : "I2C_SLAVE";
            // A refused ioctl leaves the descriptor's previous address in force.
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
        auto it = target.find(e.conn);
        const int addr = it == target.end() ? -1 : it->second;
        std::string cmd = head(e.bus) + " w" + std::to_string(e.bytes.size()) + "@" +
                          (addr < 0 ? std::string("?") : hex2(static_cast<unsigned>(addr))) + bytes_text(e.bytes);
        // Without a known address the command could not be replayed, so it is commented out just
        // like a failed one.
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
            // i2ctransfer carries an address on to the messages after it, so it is printed only
            // when it changes. A two-byte write and a one-byte read at 0x30 on bus 0 become
            // "i2ctransfer -y 0 w2@0x30 0x31 0x07 r1".
            if (m.addr != addr) {
                cmd += "@" + hex2(m.addr);
                addr = m.addr;
            }
            if (!rd) {
                cmd += bytes_text(m.data);
            }
        }
        if (e.result < 0) {
            return "# failed (" + std::string(std::strerror(e.err)) + "): " + cmd;
        }
        return cmd;
    }
    }
    return "# ?";
}

// False with an empty why means the line is no i2ctransfer command, and cmd is then untouched;
// false with a reason means a malformed one, and cmd may be partly filled.
bool parse_i2ctransfer(const std::string &line, TraceCommand &cmd, std::string &why)
{
    why.clear();
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    if (words.empty() || words[0] != "i2ctransfer") {
        return false;
    }
    cmd = TraceCommand{};
    size_t i = 1;
    while (i < words.size() && words[i].size() > 1 && words[i][0] == '-') {
        const std::string &flag = words[i];
        // The accepted flags are skipped without being recorded in cmd. Each must stand alone: a
        // combined -yf is refused.
        if (flag != "-y" && flag != "-f" && flag != "-v" && flag != "-a") {
            why = "unknown flag " + flag;
            return false;
        }
        ++i;
    }
    unsigned long number = 0;
    if (i >= words.size() || !parse_number(words[i], 255, number)) {
        why = "no bus number";
        return false;
    }
    cmd.bus = static_cast<unsigned>(number);
    ++i;
    int addr = -1;
    while (i < words.size()) {
        const std::string &desc = words[i++];
        if (desc.size() < 2 || (desc[0] != 'r' && desc[0] != 'w')) {
            why = "bad message " + desc;
            return false;
        }
        TraceMsg m;
        m.read = desc[0] == 'r';
        const size_t at = desc.find('@');
        // The length lies between the letter and the @, or runs to the end of the word: in w2@0x30
        // the @ is at index 2, so one character, "2", is parsed.
        if (!parse_number(desc.substr(1, at == std::string::npos ? std::string::npos : at - 1), 0xffff, number)) {
            why = "bad length in " + desc;
            return false;
        }
        m.len = static_cast<uint16_t>(number);
        if (at != std::string::npos) {
            if (!parse_number(desc.substr(at + 1), 0x7f, number)) {
                why = "bad address in " + desc;
                return false;
            }
            addr = static_cast<int>(number);
        }
        // Later messages inherit the last address, but the first must name one.
        if (addr < 0) {
            why = "no address";
            return false;
        }
        m.addr = static_cast<uint16_t>(addr);
        if (!m.read) {
            // The length alone decides how many words are data. A surplus byte is then taken for
            // the next message and refused as a bad one, and a suffixed byte such as 0x00+ fails
            // as a number.
            for (uint16_t k = 0; k < m.len; ++k) {
                if (i >= words.size() || !parse_number(words[i], 0xff, number)) {
                    why = "missing data byte in " + desc;
                    return false;
                }
                m.bytes.push_back(static_cast<uint8_t>(number));
                ++i;
            }
        }
        cmd.msgs.push_back(m);
    }
    if (cmd.msgs.empty()) {
        why = "no message";
        return false;
    }
    return true;
}

} // namespace simcam
