/*
 * Reads an ELF file through its section headers and collects its machine, section names, dynamic
 * tags and dynamic symbols. read_elf loads the whole file, checks the magic and the byte order,
 * and picks the 32-bit or 64-bit instance of parse. parse copies headers and entries out of the
 * buffer and fills the ElfImage it is given. The result has either ok set or a text in error, so a
 * caller looks at ok first.
 */
#include "tests/interface/elf_image.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace vt {
namespace {

// One body serves both ELF classes because their structures use the same field names and differ in
// widths and layout.
template <typename Ehdr, typename Shdr, typename Dyn, typename Sym>
void parse(const std::vector<uint8_t> &file, ElfImage &img)
{
    auto at = [&](uint64_t off, uint64_t len) -> const uint8_t * {
        // Subtracting instead of adding keeps a huge offset from wrapping around. In a file of 100
        // bytes, offset 96 with length 8 is refused, as 8 > 100 - 96.
        if (off > file.size() || len > file.size() - off) {
            return nullptr;
        }
        return file.data() + off;
    };
    Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    img.machine = eh.e_machine;
    std::vector<Shdr> sh(eh.e_shnum);
    const uint8_t *shp = at(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Shdr));
    // The name table's index is checked here because the loop over the names uses it unchecked. A
    // file with no sections fails too, as any index is >= 0.
    if (shp == nullptr || eh.e_shstrndx >= eh.e_shnum) {
        img.error = "bad section table";
        return;
    }
    std::memcpy(sh.data(), shp, sh.size() * sizeof(Shdr));
    auto str = [&](const Shdr &strtab, uint64_t idx) -> std::string {
        const uint8_t *p = at(strtab.sh_offset + idx, 1);
        if (p == nullptr) {
            return "";
        }
        size_t max = size_t(strtab.sh_size - idx);
        return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), max));
    };
    for (const Shdr &s : sh) {
        img.section_names.push_back(str(sh[eh.e_shstrndx], s.sh_name));
    }
    for (const Shdr &s : sh) {
        if (s.sh_type == SHT_DYNAMIC) {
            // sh_link names the string table that belongs to this section; at() throws if the
            // index lies past the table.
            const Shdr &strtab = sh.at(s.sh_link);
            size_t n = size_t(s.sh_size / sizeof(Dyn));
            for (size_t i = 0; i < n; ++i) {
                Dyn d;
                std::memcpy(&d, at(s.sh_offset + i * sizeof(Dyn), sizeof(Dyn)), sizeof d);
                // DT_NULL ends the list even when the section has room for more entries.
                if (d.d_tag == DT_NULL) {
                    break;
                }
                img.dynamic_tags.push_back(uint64_t(d.d_tag));
                if (d.d_tag == DT_NEEDED) {
                    img.needed.push_back(str(strtab, d.d_un.d_val));
                } else if (d.d_tag == DT_SONAME) {
                    img.soname = str(strtab, d.d_un.d_val);
                } else if (d.d_tag == DT_FLAGS) {
                    img.flags = d.d_un.d_val;
                } else if (d.d_tag == DT_FLAGS_1) {
                    img.flags_1 = d.d_un.d_val;
                }
            }
        } else if (s.sh_type == SHT_DYNSYM) {
            const Shdr &strtab = sh.at(s.sh_link);
            size_t n = size_t(s.sh_size / sizeof(Sym));
            // Entry 0 of a symbol table is the reserved null symbol.
            for (size_t i = 1; i < n; ++i) {
                Sym sym;
                std::memcpy(&sym, at(s.sh_offset + i * sizeof(Sym), sizeof(Sym)), sizeof sym);
                std::string name = str(strtab, sym.st_name);
                if (name.empty()) {
                    continue;
                }
                // An undefined symbol is one this image expects from another object; the others it
                // provides itself.
                if (sym.st_shndx == SHN_UNDEF) {
                    img.undefined.insert(name);
                } else {
                    img.defined.insert(name);
                }
            }
        }
    }
    // Reached only when the section table was usable; the early return above leaves error set
    // instead.
    img.ok = true;
}

} // namespace

ElfImage read_elf(const std::string &path)
{
    ElfImage img;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty buffer and is reported below as not an ELF
    // file.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        img.error = "not an ELF file: " + path;
        return img;
    }
    // parse copies the structures byte for byte without swapping, so the file's byte order has to
    // match the host's.
    if (file[EI_DATA] != ELFDATA2LSB) {
        img.error = "not little-endian";
        return img;
    }
    if (file[EI_CLASS] == ELFCLASS32) {
        img.is_32bit = true;
        parse<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn, Elf32_Sym>(file, img);
    } else {
        parse<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn, Elf64_Sym>(file, img);
    }
    return img;
}

} // namespace vt
