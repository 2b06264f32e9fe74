// A small reader of the dynamic section and dynamic symbols of an ELF shared
// object, 32-bit or 64-bit, little-endian.
#ifndef VM415K_TEST_ELF_IMAGE_H
#define VM415K_TEST_ELF_IMAGE_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vt {

struct ElfImage {
    bool ok = false;
    std::string error;
    bool is_32bit = false;
    uint16_t machine = 0;
    std::string soname;
    std::vector<std::string> needed;
    std::set<std::string> defined;   // dynamic symbols defined here (global or weak)
    std::set<std::string> undefined; // dynamic symbols taken from elsewhere
    std::vector<uint64_t> dynamic_tags;
    uint64_t flags = 0;   // DT_FLAGS
    uint64_t flags_1 = 0; // DT_FLAGS_1
    std::vector<std::string> section_names;
};

ElfImage read_elf(const std::string &path);

} // namespace vt

#endif
