// Data objects of a shared object, from its full symbol table (.symtab): the
// library's internal tables have no dynamic symbols, but an unstripped build
// still lists every object with its address and size.
#ifndef VM415K_TEST_ELF_OBJECTS_H
#define VM415K_TEST_ELF_OBJECTS_H

#include <cstdint>
#include <map>
#include <string>

namespace pd {

struct ElfObject {
    uint64_t size;
    std::string name;
    std::string section; // output section holding the object, e.g. ".rodata"
};

// Objects by address relative to the load base; empty with a message in
// error when the file cannot be read or has no symbol table.
std::map<uint64_t, ElfObject> elf_objects(const std::string &path, std::string &error);

} // namespace pd

#endif
