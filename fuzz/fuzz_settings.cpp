// Any text reads as settings without failing; the text our writer makes from it
// reads back as the settings written, whatever else the file held.
#include "SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {
void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const mozek::Settings read = mozek::ParseSettings(text, "/exe/");
    for (const std::string* dir : {&read.AddDirectory, &read.ExportDirectory, &read.ImportDirectory,
                                   &read.ProjectDirectory})
        Check(dir->size() <= 1023);

    // Settings of our own, with one option flipped, over the fuzzed text.
    mozek::Settings mine;
    mine.AutomaticSort = !read.AutomaticSort;
    mine.ShowStatusBar = read.ShowStatusBar;
    mine.AddDirectory = "/home/user/frames/";
    const std::string written = mozek::SettingsText(text, mine);
    Check(mozek::ParseSettings(written, "/exe/") == mine);
    // Writing again changes nothing.
    Check(mozek::SettingsText(written, mine) == written);
    return 0;
}
