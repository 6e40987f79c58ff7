#pragma once
// INI text that keeps everything it does not touch: comments, unknown sections
// and keys, and the order of lines, as the system's profile functions do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mozek {

// Settings and desktop files are a few kilobytes of text; larger ones are not ours.
inline constexpr uint64_t MaxIniFileBytes = uint64_t(1) << 20;

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string_view text);

    // The value of key in section (names compare without regard to case), blanks
    // around it removed and one pair of enclosing quotes stripped.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;
    // Replaces the key's value in place, or adds the key at the end of its
    // section, or the section at the end of the text. A section, key or value
    // holding a line break would break the file (a folder name may hold one):
    // it is not written, the text stays as it was, and the result is false.
    bool write(std::string_view section, std::string_view key, std::string_view value);

    std::string text() const;

private:
    // Index of the "[section]" line, or npos.
    size_t findSection(std::string_view section) const;
    // End of the section that starts at line s: index of the next section line or size().
    size_t sectionEnd(size_t s) const;
    size_t findKey(size_t s, std::string_view key) const;

    std::vector<std::string> lines_;
};

} // namespace mozek
