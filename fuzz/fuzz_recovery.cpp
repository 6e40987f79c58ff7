// Any input is a recovery record or is refused with the core's error; what
// decodes survives our own writer and reader unchanged.
#include "Error.h"
#include "project/Recovery.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const mozek::RecoveryRecord r =
            mozek::DecodeRecoveryRecord(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!(mozek::DecodeRecoveryRecord(mozek::EncodeRecoveryRecord(r)) == r))
            __builtin_trap();
    } catch (const mozek::Error&) {
    }
    return 0;
}
