// Options of the sanitizer run time for the sanitized test programs.
// umockdev's preload library comes before the sanitizer run time in the
// library list; that order is harmless here.
extern "C" const char *__asan_default_options()
{
    return "verify_asan_link_order=0:detect_leaks=1:abort_on_error=0";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
