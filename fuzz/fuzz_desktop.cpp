// Any input decodes without failing and without making more records than its
// bytes hold; what decodes survives our own writer and reader unchanged.
#include "platform/DesktopFile.h"

#include <cstddef>
#include <cstdint>

namespace {
void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

bool Same(const mozek::DesktopRecord& a, const mozek::DesktopRecord& b)
{
    return a.Path == b.Path && a.Left == b.Left && a.Top == b.Top && a.Width == b.Width && a.Height == b.Height &&
           a.State == b.State;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const mozek::DesktopContents d = mozek::DecodeDesktop({data, size});
    Check(d.Records.size() <= size / mozek::DesktopRecordSize);

    // A path field without a zero byte does not fit our writer's field, so that
    // record is left out on writing.
    std::vector<mozek::DesktopRecord> kept;
    for (const mozek::DesktopRecord& r : d.Records) {
        Check(r.Path.size() <= mozek::DesktopPathField && r.Path.find('\0') == std::string::npos);
        if (r.Path.size() <= mozek::MaxDesktopPath)
            kept.push_back(r);
    }
    const std::vector<uint8_t> bytes = mozek::EncodeDesktop(d.Records);
    Check(bytes.size() == 4 + mozek::DesktopRecordSize * kept.size());
    const mozek::DesktopContents back = mozek::DecodeDesktop(bytes);
    Check(!back.Truncated && back.Records.size() == kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        Check(Same(back.Records[i], kept[i]));
    Check(mozek::EncodeDesktop(back.Records) == bytes);
    return 0;
}
