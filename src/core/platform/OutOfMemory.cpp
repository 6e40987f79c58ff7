#include "platform/OutOfMemory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>

namespace mozek {

namespace {
std::atomic<void*> reserve{nullptr};
const char* terminateLine = nullptr;

void GiveBackReserve()
{
    // The failing allocation still fails: a command that ran out is not
    // allowed to go on as if nothing happened, only to end cleanly.
    std::free(reserve.exchange(nullptr));
    throw std::bad_alloc();
}

[[noreturn]] void OnTerminate()
{
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::bad_alloc&) {
            // Nothing here may allocate: the line is written as it is.
            if (terminateLine) {
                const size_t n = std::strlen(terminateLine);
                [[maybe_unused]] const ssize_t written = ::write(2, terminateLine, n);
            }
            ::_exit(1);
        } catch (...) {
        }
    }
    std::abort();
}
} // namespace

void KeepMemoryReserve(size_t bytes)
{
    // Untouched, the reserve costs address space only, which is what a limit
    // on it (ulimit -v) or strict overcommit counts.
    if (!reserve.load()) {
        void* block = std::malloc(bytes);
        void* none = nullptr;
        if (block && !reserve.compare_exchange_strong(none, block))
            std::free(block);
    }
    std::set_new_handler(GiveBackReserve);
}

void EndQuietlyOnOutOfMemory(const char* line)
{
    terminateLine = line;
    std::set_terminate(OnTerminate);
}

} // namespace mozek
