/*
 * Loads a shared library and fills a Library with typed pointers only after every expected name
 * has passed its checks. library_load opens the file, asks the loader what it calls that file, and
 * runs check_symbol for each row of kLibrarySymbols; the row number, the SymbolId and the place in
 * the local address array are the same index. The first refusal closes the handle and leaves its
 * reason in LoadFailure, which load_failure_text can turn into a message later. Pointers taken
 * from a Library must not be used after library_unload.
 */
#include "host/library.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

namespace host {
namespace {

// Never compared: check_symbol tests the size of objects only.
constexpr size_t kFn = 0; // functions have no size the interface fixes

} // namespace

// The exported names and what the interface puts behind each (the layouts
// of vm415k/sns_vm415k.h, as the platform's processor lays them out).
const SymbolSpec kLibrarySymbols[kSymbolCount] = {
    {"stSnsVm415kObj", SymKind::Object, sizeof(SnsObj)},
    {"g_pastVm415k", SymKind::Object, sizeof(SnsCtx *) * SNS_PIPE_COUNT},
    {"g_aunVm415kBusInfo", SymKind::Object, sizeof(SnsBusInfo) * SNS_PIPE_COUNT},
    {"vm415k_i2c_addr", SymKind::Object, sizeof(uint8_t)},
    {"vm415k_addr_byte", SymKind::Object, sizeof(int32_t)},
    {"vm415k_data_byte", SymKind::Object, sizeof(int32_t)},
    {"vm415k_i2c_init", SymKind::Function, kFn},
    {"vm415k_i2c_exit", SymKind::Function, kFn},
    {"vm415k_read_register", SymKind::Function, kFn},
    {"vm415k_write_register", SymKind::Function, kFn},
    {"vm415k_init", SymKind::Function, kFn},
    {"vm415k_exit", SymKind::Function, kFn},
    {"vm415k_linear_1080p30_init", SymKind::Function, kFn},
    {"vm415k_wdr_1080p30_init", SymKind::Function, kFn},
    {"vm415k_default_reg_init", SymKind::Function, kFn},
    {"vm415k_standby", SymKind::Function, kFn},
    {"vm415k_restart", SymKind::Function, kFn},
    {"Dgain_mapping_realgain_to_sensorgain", SymKind::Function, kFn},
};

namespace {

// Null becomes empty text, which matters for a file name the loader may not give; text too long
// for out is cut and still terminated.
void copy_text(char *out, size_t out_size, const char *text)
{
    snprintf(out, out_size, "%s", text != nullptr ? text : "");
}

// Always returns false, so a check can record its reason and leave in one statement. The text is
// copied because the dlerror message and the loader's file name may not outlive later loader calls
// or the dlclose that follows. found_size is not touched here; the size check sets it itself.
bool fail(LoadFailure &f, LoadError e, SymbolId id, const char *why)
{
    f.error = e;
    f.symbol = id;
    copy_text(f.why, sizeof f.why, why);
    return false;
}

// Looks up one name and checks what the dynamic symbol table says of it:
// the file that defines it, its type and (for data) its size.
bool check_symbol(void *handle, const char *lib_name, SymbolId id, void *&addr, LoadFailure &f)
{
    const SymbolSpec &spec = kLibrarySymbols[id];
    // Clears any older error, so that a message read after dlsym belongs to this lookup. A symbol
    // may exist with a null value, in which case dlerror has nothing to say and the fallback text
    // is used.
    dlerror();
    addr = dlsym(handle, spec.name);
    if (addr == nullptr) {
        const char *e = dlerror();
        return fail(f, LoadError::Missing, id, e != nullptr ? e : "the name's value is null");
    }
    Dl_info info{};
    ElfW(Sym) *sym = nullptr;
    // dladdr1 finds the symbol that covers an address, which may start below it. Requiring
    // dli_saddr to equal addr ensures the type and size read next describe an object or function
    // starting exactly there.
    if (dladdr1(addr, &info, reinterpret_cast<void **>(&sym), RTLD_DL_SYMENT) == 0 || sym == nullptr ||
        info.dli_saddr != addr) {
        return fail(f, LoadError::Missing, id, "no symbol table entry for its address");
    }
    // dlsym on a handle also searches the library's dependencies, so finding the name doesn't
    // prove the library defines it.
    if (info.dli_fname == nullptr || strcmp(info.dli_fname, lib_name) != 0) {
        return fail(f, LoadError::Foreign, id, info.dli_fname);
    }
    const unsigned type = ELF32_ST_TYPE(sym->st_info); // the same bits in both classes
    const bool is_code = type == STT_FUNC || type == STT_GNU_IFUNC;
    const bool is_data = type == STT_OBJECT || type == STT_COMMON;
    if ((spec.kind == SymKind::Function && !is_code) || (spec.kind == SymKind::Object && !is_data)) {
        return fail(f, LoadError::Kind, id, "");
    }
    // Larger is refused as well as smaller: a vm415k_i2c_addr defined as a 4-byte integer fails
    // against the expected 1, with found_size 4.
    if (spec.kind == SymKind::Object && sym->st_size != spec.size) {
        f.found_size = static_cast<size_t>(sym->st_size);
        return fail(f, LoadError::Size, id, "");
    }
    return true;
}

template <typename T>
void take(T &field, void *addr)
{
    // T is deduced from the field and nothing checks it against the symbol, so the pairing written
    // at each call must be right.
    field = reinterpret_cast<T>(addr);
}

} // namespace

bool library_load(Library &lib, const char *path, LoadFailure &f)
{
    // Overwrites lib without closing anything: a Library that still holds a handle must go through
    // library_unload first.
    lib = Library{};
    f = LoadFailure{};
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's names from serving libraries loaded later.
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *e = dlerror();
        return fail(f, LoadError::Open, kSymbolCount, e != nullptr ? e : path);
    }
    // The file the loader made of path: names defined elsewhere (in one of
    // its dependencies) are not the library's own.
    struct link_map *map = nullptr;
    // l_name is compared rather than path because the loader may search for a bare file name and
    // record the full path it found.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        dlclose(handle);
        return fail(f, LoadError::Open, kSymbolCount, "the loader gives no file for it");
    }
    // Addresses wait here so that lib stays empty if a later name is refused.
    void *addr[kSymbolCount] = {};
    for (int i = 0; i < kSymbolCount; ++i) {
        if (!check_symbol(handle, map->l_name, static_cast<SymbolId>(i), addr[i], f)) {
            dlclose(handle);
            return false;
        }
    }
    lib.handle = handle;
    lib.path = path;
    // Both field and index must name the same symbol. Swapping kSymStandby and kSymRestart below
    // would pass every check, as both are functions, and each pointer would call the other.
    take(lib.obj, addr[kSymObj]);
    take(lib.ctx, addr[kSymCtx]);
    take(lib.bus, addr[kSymBusInfo]);
    take(lib.i2c_addr, addr[kSymI2cAddr]);
    take(lib.addr_byte, addr[kSymAddrByte]);
    take(lib.data_byte, addr[kSymDataByte]);
    take(lib.i2c_init, addr[kSymI2cInit]);
    take(lib.i2c_exit, addr[kSymI2cExit]);
    take(lib.read_register, addr[kSymReadRegister]);
    take(lib.write_register, addr[kSymWriteRegister]);
    take(lib.init, addr[kSymInit]);
    take(lib.exit, addr[kSymExit]);
    take(lib.linear_1080p30_init, addr[kSymLinearInit]);
    take(lib.wdr_1080p30_init, addr[kSymWdrInit]);
    take(lib.default_reg_init, addr[kSymDefaultRegInit]);
    take(lib.standby, addr[kSymStandby]);
    take(lib.restart, addr[kSymRestart]);
    take(lib.dgain_mapping, addr[kSymDgainMapping]);
    return true;
}

void library_unload(Library &lib)
{
    if (lib.handle != nullptr) {
        dlclose(lib.handle);
    }
    // Clears the handle too, so a second unload does nothing.
    lib = Library{};
}

size_t load_failure_text(const LoadFailure &f, const char *path, char *out, size_t out_size)
{
    // kSymbolCount means no particular name and would index past the table. kind is what the
    // interface expects, not what was found: data behind a function's name reads "is not code".
    const char *name = f.symbol < kSymbolCount ? kLibrarySymbols[f.symbol].name : "";
    const char *kind = f.symbol < kSymbolCount && kLibrarySymbols[f.symbol].kind == SymKind::Function ? "code" : "data";
    int n = 0;
    switch (f.error) {
    case LoadError::None: n = snprintf(out, out_size, "%s", ""); break;
    case LoadError::Open: n = snprintf(out, out_size, "cannot load the sensor library: %s", f.why); break;
    case LoadError::Missing:
        n = snprintf(out, out_size, "%s has no %s: not the VM415K sensor library", path, name);
        break;
    case LoadError::Foreign:
        n = snprintf(out, out_size, "%s takes %s from %s: not the VM415K sensor library", path, name, f.why);
        break;
    case LoadError::Kind:
        n = snprintf(out, out_size, "%s: %s is not %s: not the VM415K sensor library", path, name, kind);
        break;
    case LoadError::Size:
        n = snprintf(out, out_size, "%s: %s is %zu bytes where the interface gives %zu: not the VM415K sensor library",
                     path, name, f.found_size, kLibrarySymbols[f.symbol].size);
        break;
    }
    // An snprintf error is negative and would become a huge size_t; it is reported as 0.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

} // namespace host
