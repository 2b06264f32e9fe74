// The sensor library as every host program loads it: dlopen with immediate
// binding, then each name the interface fixes looked up and checked before it
// is used: it must be defined by the loaded file itself, data where data is
// due and code where code is, and each data object exactly the size the
// interface gives it. A file that exports the right names with other objects
// behind them is refused here, before a call through it could crash.
//
// Plain code without the C++ run time: vm415k-check links it.
#ifndef VM415K_HOST_LIBRARY_H
#define VM415K_HOST_LIBRARY_H

#include <stddef.h>
#include <stdint.h>

#include "vm415k/sns_vm415k.h"

namespace host {

enum class SymKind : uint8_t { Object, Function };

// One exported name of the library and what must be behind it. Objects
// carry the size the interface gives them; functions have no fixed size.
struct SymbolSpec {
    const char *name;
    SymKind kind;
    size_t size;
};

// Every exported name, in the order of the Library fields below.
enum SymbolId : uint8_t {
    kSymObj,
    kSymCtx,
    kSymBusInfo,
    kSymI2cAddr,
    kSymAddrByte,
    kSymDataByte,
    kSymI2cInit,
    kSymI2cExit,
    kSymReadRegister,
    kSymWriteRegister,
    kSymInit,
    kSymExit,
    kSymLinearInit,
    kSymWdrInit,
    kSymDefaultRegInit,
    kSymStandby,
    kSymRestart,
    kSymDgainMapping,
    kSymbolCount
};

extern const SymbolSpec kLibrarySymbols[kSymbolCount];

// The loaded library and its names, typed.
struct Library {
    void *handle = nullptr;
    const char *path = nullptr;         // as the caller gave it (not copied)
    const SnsObj *obj = nullptr;        // stSnsVm415kObj
    SnsCtx **ctx = nullptr;             // g_pastVm415k
    SnsBusInfo *bus = nullptr;          // g_aunVm415kBusInfo
    const uint8_t *i2c_addr = nullptr;  // vm415k_i2c_addr
    const int32_t *addr_byte = nullptr; // vm415k_addr_byte
    const int32_t *data_byte = nullptr; // vm415k_data_byte
    int32_t (*i2c_init)(int32_t) = nullptr;
    int32_t (*i2c_exit)(int32_t) = nullptr;
    int32_t (*read_register)(int32_t, uint32_t) = nullptr;
    int32_t (*write_register)(int32_t, uint32_t, int32_t) = nullptr;
    void (*init)(int32_t) = nullptr;
    int32_t (*exit)(int32_t) = nullptr;
    void (*linear_1080p30_init)(int32_t) = nullptr;
    void (*wdr_1080p30_init)(int32_t) = nullptr;
    void (*default_reg_init)(int32_t) = nullptr;
    void (*standby)(int32_t) = nullptr;
    void (*restart)(int32_t) = nullptr;
    int32_t (*dgain_mapping)(float) = nullptr;
};

enum class LoadError : uint8_t {
    None,
    Open,    // dlopen failed: 'why' holds the loader's message
    Missing, // a name is not exported: 'why' holds the loader's message
    Foreign, // the name comes from another file (a dependency), not the library
    Kind,    // data where code is due, or code where data is
    Size,    // a data object of another size than the interface gives
};

struct LoadFailure {
    LoadError error = LoadError::None;
    SymbolId symbol = kSymbolCount; // the name refused (all but Open)
    size_t found_size = 0;          // Size: what the file has
    char why[384] = {};             // the loader's message, or the other file's name
};

// Loads the library at path and checks every name. On failure nothing stays
// loaded, lib is empty and f says why. True when the library is usable.
bool library_load(Library &lib, const char *path, LoadFailure &f);

// Closes the library; lib is empty afterwards.
void library_unload(Library &lib);

// One line for a failure, ending in "not the VM415K sensor library" for
// every refusal after loading ("cannot load the sensor library: ..." when the
// file cannot be loaded at all). Returns the length the whole line needs (as
// snprintf does): out_size or more when it was cut.
size_t load_failure_text(const LoadFailure &f, const char *path, char *out, size_t out_size);

} // namespace host

#endif
