// Where a loaded shared object lies in memory, so that a hook of the test
// host can tell the library's own calls from everybody else's.
#ifndef VM415K_TEST_LOADED_OBJECT_H
#define VM415K_TEST_LOADED_OBJECT_H

#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vt {

struct ObjectRange {
    const char *name;
    uintptr_t begin;
    uintptr_t end;
};

// Span of the loadable segments of the object whose path contains 'name';
// begin stays 0 when no such object is loaded.
inline ObjectRange loaded_object_range(const char *name)
{
    ObjectRange range{name, 0, 0};
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) -> int {
            auto *r = static_cast<ObjectRange *>(data);
            if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, r->name) == nullptr) {
                return 0;
            }
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto &ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD) {
                    continue;
                }
                uintptr_t b = info->dlpi_addr + ph.p_vaddr;
                uintptr_t e = b + ph.p_memsz;
                r->begin = r->begin == 0 || b < r->begin ? b : r->begin;
                r->end = e > r->end ? e : r->end;
            }
            return 1;
        },
        &range);
    return range;
}

} // namespace vt

#endif
