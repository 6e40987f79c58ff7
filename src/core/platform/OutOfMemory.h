#pragma once
// Running out of memory ends a command with one line, never with an abort: an
// allocation that fails first gives back a reserve set aside at start, so that
// the unwinding which follows (destructors that allocate, the error's own text)
// has room to reach the one handler at the top.
#include <cstddef>

namespace mozek {

inline constexpr const char* OutOfMemoryMessage = "Out of memory";

// Sets the reserve aside (again, after one was given back) and makes every
// failing operator new give it back before it throws std::bad_alloc.
void KeepMemoryReserve(size_t bytes = size_t(16) << 20);

// For a std::bad_alloc that still reaches std::terminate (one thrown where no
// exception may pass): `line` goes to standard error and the process ends with
// status 1 instead of aborting. Other reasons to terminate abort as before.
void EndQuietlyOnOutOfMemory(const char* line);

} // namespace mozek
