/*
 * Edits INI text as a list of lines, so that whatever a change does not concern keeps its order
 * and wording. The constructor splits the text, read and write find a line by section and then by
 * key, and text joins the lines again. No index is kept: each lookup scans the lines afresh, so an
 * edit leaves nothing else to update. Where a section or key occurs twice, the first one counts.
 */
#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>

namespace mozek {

namespace {
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The name of a "[name]" line, or nothing.
std::optional<std::string_view> SectionName(std::string_view line)
{
    // What follows the closing bracket is ignored, so "[a] ; note" names section a, and "[]" gives
    // an empty name rather than none.
    line = Trim(line);
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}
} // namespace

IniFile::IniFile(std::string_view text)
{
    size_t start = 0;
    // A line break at the very end starts no further line: "a\r\nb\n" gives just a and b.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines_.emplace_back(line);
        start = end + 1;
    }
}

size_t IniFile::findSection(std::string_view section) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i]);
        if (name && SameText(*name, Trim(section)))
            return i;
    }
    return std::string::npos;
}

size_t IniFile::sectionEnd(size_t s) const
{
    size_t i = s + 1;
    while (i < lines_.size() && !SectionName(lines_[i]))
        ++i;
    return i;
}

size_t IniFile::findKey(size_t s, std::string_view key) const
{
    const size_t end = sectionEnd(s);
    for (size_t i = s + 1; i < end; ++i) {
        const std::string_view line = lines_[i];
        const size_t eq = line.find('=');
        // The first '=' splits the line, so "a=b=c" has the key a; a commented-out ";a=1" has the
        // key ";a" and does not match a.
        if (eq != std::string_view::npos && SameText(Trim(line.substr(0, eq)), Trim(key)))
            return i;
    }
    return std::string::npos;
}

std::optional<std::string> IniFile::read(std::string_view section, std::string_view key) const
{
    const size_t s = findSection(section);
    if (s == std::string::npos)
        return std::nullopt;
    const size_t k = findKey(s, key);
    if (k == std::string::npos)
        return std::nullopt;
    std::string_view value = Trim(std::string_view(lines_[k]).substr(lines_[k].find('=') + 1));
    // Two characters at least, so that a lone quote is not taken for both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

bool IniFile::write(std::string_view section, std::string_view key, std::string_view value)
{
    for (std::string_view part : {section, key, value})
        if (part.find_first_of("\r\n") != std::string_view::npos)
            return false;
    const std::string line = std::string(Trim(key)) + "=" + std::string(value);
    size_t s = findSection(section);
    if (s == std::string::npos) {
        if (!lines_.empty() && !Trim(lines_.back()).empty())
            lines_.emplace_back();
        std::string header(1, '[');
        header.append(Trim(section)).push_back(']');
        lines_.push_back(std::move(header));
        lines_.push_back(line);
        return true;
    }
    const size_t k = findKey(s, key);
    if (k != std::string::npos) {
        lines_[k] = line;
        return true;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    size_t at = sectionEnd(s);
    // With "[a]", "x=1", "", "[b]", at goes from 3 back to 2, above the blank line. It stops at s
    // + 1, so the new key never lands above its header.
    while (at > s + 1 && Trim(lines_[at - 1]).empty())
        --at;
    lines_.insert(lines_.begin() + std::ptrdiff_t(at), line);
    return true;
}

std::string IniFile::text() const
{
    std::string out;
    for (const std::string& l : lines_) {
        out += l;
        // Text read with bare line feeds comes out with CRLF, and a last line without a break
        // gains one.
        out += "\r\n";
    }
    return out;
}

} // namespace mozek
