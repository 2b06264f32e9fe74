/*
 * Reads a whole ELF file into memory and maps the address of each data object in its full symbol
 * table to the object's size, name and section. The header gives the section table, each symbol
 * table found there leads to its linked string table, and one bounds-checked reader serves both
 * the 32-bit and the 64-bit layout. Reader failures are sticky and looked at once at the end, when
 * partial results are dropped.
 */
#include "tests/pipeline_defaults/elf_objects.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace pd {
namespace {

struct Reader {
    const std::vector<uint8_t> &b;
    bool ok = true;
    uint64_t get(uint64_t off, size_t bytes)
    {
        if (off + bytes > b.size()) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) {
            v |= static_cast<uint64_t>(b[off + i]) << (8 * i);
        }
        return v;
    }
};

constexpr uint32_t kShtSymtab = 2;
constexpr unsigned kSttObject = 1;

} // namespace

std::map<uint64_t, ElfObject> elf_objects(const std::string &path, std::string &error)
{
    std::map<uint64_t, ElfObject> out;
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The literal is split because E is a hex digit and would be taken into the \x7f escape. A
    // file that could not be opened yields no bytes and also ends here.
    if (bytes.size() < 64 || std::memcmp(bytes.data(), "\x7f" "ELF", 4) != 0 || bytes[5] != 1) {
        error = "not a little-endian ELF file: " + path;
        return out;
    }
    const bool is64 = bytes[4] == 2;
    Reader r{bytes};
    const uint64_t shoff = is64 ? r.get(0x28, 8) : r.get(0x20, 4);
    const uint64_t shentsize = r.get(is64 ? 0x3A : 0x2E, 2);
    const uint64_t shnum = r.get(is64 ? 0x3C : 0x30, 2);
    const uint64_t shstrndx = r.get(is64 ? 0x3E : 0x32, 2);
    auto section = [&](uint64_t i, uint64_t field64, uint64_t field32, size_t bytes64) {
        const uint64_t base = shoff + i * shentsize;
        return is64 ? r.get(base + field64, bytes64) : r.get(base + field32, 4);
    };
    auto text_at = [&](uint64_t off) {
        std::string n;
        for (uint64_t c = off; c < bytes.size() && bytes[c] != 0; ++c) {
            n += static_cast<char>(bytes[c]);
        }
        return n;
    };
    auto section_name = [&](uint64_t i) {
        // Reserved indexes such as the one for absolute symbols lie beyond the section count and
        // give an empty name.
        return i < shnum ? text_at(section(shstrndx, 0x18, 0x10, 8) + section(i, 0, 0, 4)) : std::string();
    };
    for (uint64_t i = 0; i < shnum; ++i) {
        if (section(i, 4, 4, 4) != kShtSymtab) {
            continue;
        }
        const uint64_t off = section(i, 0x18, 0x10, 8);
        const uint64_t size = section(i, 0x20, 0x14, 8);
        const uint64_t link = section(i, 0x28, 0x18, 4);
        const uint64_t entsize = section(i, 0x38, 0x24, 8);
        const uint64_t stroff = section(link, 0x18, 0x10, 8);
        // An entry size of 0 would never advance the loop, and a partial entry at the end is left
        // out.
        for (uint64_t s = off; entsize != 0 && s + entsize <= off + size; s += entsize) {
            const uint64_t name = r.get(s, 4);
            const uint64_t info = r.get(s + (is64 ? 4 : 12), 1);
            const uint64_t value = is64 ? r.get(s + 8, 8) : r.get(s + 4, 4);
            const uint64_t sym_size = is64 ? r.get(s + 16, 8) : r.get(s + 8, 4);
            const uint64_t shndx = r.get(s + (is64 ? 6 : 14), 2);
            if ((info & 0xF) != kSttObject) {
                continue;
            }
            // Symbols sharing an address overwrite one another, so the last one listed stays.
            out[value] = ElfObject{sym_size, text_at(stroff + name), section_name(shndx)};
        }
    }
    if (!r.ok) {
        error = "truncated ELF file: " + path;
        out.clear();
    } else if (out.empty()) {
        error = "no symbol table in " + path;
    }
    return out;
}

} // namespace pd
