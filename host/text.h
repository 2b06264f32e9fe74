// printf into a string, for the programs around the sensor library: the
// simulation, the host tools and the tests. Written once here, the lowest
// room they all reach. Neither the library nor vm415k-check links it: they
// stay without the C++ run time.
#ifndef VM415K_HOST_TEXT_H
#define VM415K_HOST_TEXT_H

#include <cstdarg>
#include <string>

namespace host {

// The whole text, however long.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
// The same for a caller of its own variable arguments.
std::string vfmt(const char *f, va_list args) __attribute__((format(printf, 1, 0)));

} // namespace host

#endif
