// The library's pauses, noted in the bus log. The library takes nanosleep
// from the process that loads it when the process exports one, as a camera
// process may; the simulated camera's does the whole sleep and notes it
// among the bus transactions of the pipe being driven, so that a trace of the
// run pauses where the library paused (its 10 ms after the power-on sequence).
// Sleeps of any other code pass straight to the C library.
#ifndef VM415K_SIM_CAMERA_LIBRARY_PAUSE_H
#define VM415K_SIM_CAMERA_LIBRARY_PAUSE_H

namespace simcam {

// Sleeps called from the loaded object that holds 'symbol_in_library' are
// the library's; they are noted on 'bus' from now on (bus < 0: not noted).
void note_library_pauses(const void *symbol_in_library, int bus);

} // namespace simcam

#endif
