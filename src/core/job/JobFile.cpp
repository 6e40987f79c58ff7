/*
 * Converts option values between command line text and the JSON of a job file, choosing the
 * conversion by the row's Kind in both directions. JobFileValue parses text into JSON, and
 * OptionTextOf turns JSON back into text, checking its type first. Paths go through RelativeTo on
 * the way out and Joined on the way in, so both need the job file's own folder. Parser errors pass
 * through JobFileValue unchanged, while OptionTextOf turns those for choices and pivots into
 * JobValueError.
 */
#include "job/JobFile.h"
#include "Error.h"

#include <algorithm>
#include <limits>

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace mozek {

std::string RelativeTo(const fs::path& folder, const std::string& path)
{
    // Both sides are made absolute because lexically_relative gives an empty path when only one
    // is. An empty folder stands for the current directory. From /a/b, the path /a/c/x.png becomes
    // ../c/x.png; across Windows drives there is no relative form, so the absolute path is kept.
    const fs::path from = fs::absolute(folder.empty() ? fs::path(".") : folder).lexically_normal();
    const fs::path to = fs::absolute(path).lexically_normal();
    const fs::path relative = to.lexically_relative(from);
    return (relative.empty() ? to : relative).generic_string();
}

ordered_json JobFileValue(const SheetOption& row, const std::string& text, const fs::path& folder)
{
    switch (row.Kind) {
    case OptionKind::Flag:
        return true;
    case OptionKind::Path:
        return RelativeTo(folder, text);
    case OptionKind::WholeOrAuto:
        if (text == "auto")
            return text;
        [[fallthrough]];
    case OptionKind::Whole:
        return WholeNumberOf(row.Name, text);
    case OptionKind::Crop: {
        const auto crop = CropOf(row.Name, text);
        return ordered_json(crop);
    }
    case OptionKind::Pivot: {
        const FramePivot pivot = PivotOf(row.Name, text);
        return ordered_json::array({pivot.X, pivot.Y});
    }
    case OptionKind::Choice:
        return ChoiceOf(row.Name, text);
    case OptionKind::Text:
        break;
    }
    return text;
}

std::string Joined(const fs::path& folder, const std::string& entry)
{
    if (folder.empty() || fs::path(entry).is_absolute())
        return entry;
    return (folder / entry).string();
}

std::string OptionTextOf(const SheetOption& row, const json& value, const fs::path& folder)
{
    switch (row.Kind) {
    case OptionKind::Flag:
        if (!value.is_boolean())
            throw JobValueError{"must be true or false"};
        // True and false give the same empty text, so the caller must read the value itself to
        // know whether the flag is on.
        return "";
    case OptionKind::Path:
        if (!value.is_string() || value.get<std::string>().empty())
            throw JobValueError{"must be a file name"};
        return Joined(folder, value.get<std::string>());
    case OptionKind::Text:
    case OptionKind::Choice: {
        if (!value.is_string())
            throw JobValueError{"must be a string"};
        const std::string text = value.get<std::string>();
        if (row.Kind == OptionKind::Choice) {
            try {
                ChoiceOf(row.Name, text);
            } catch (const Error&) {
                std::string words(row.Value);
                std::replace(words.begin(), words.end(), '|', ' ');
                throw JobValueError{"must be one of: " + words};
            }
        }
        return text;
    }
    case OptionKind::WholeOrAuto:
        // Comparing a number with a string is simply false in this JSON library, so numbers go on
        // to the whole number checks.
        if (value == "auto")
            return "auto";
        [[fallthrough]];
    case OptionKind::Whole: {
        if (!value.is_number_integer() || value.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
            value.get<int64_t>() > std::numeric_limits<int32_t>::max())
            throw JobValueError{row.Kind == OptionKind::Whole ? "must be a whole number"
                                                              : "must be a whole number or \"auto\""};
        if (const auto refusal = RangeRefusal(row, value.get<int64_t>()))
            throw JobValueError{*refusal};
        return std::to_string(value.get<int64_t>());
    }
    case OptionKind::Crop: {
        if (!value.is_array() || value.size() != 4 ||
            !std::all_of(value.begin(), value.end(), [](const json& v) {
                return v.is_number_integer() && v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                       v.get<int64_t>() <= std::numeric_limits<int32_t>::max();
            }))
            throw JobValueError{"must be four whole numbers [x, y, width, height]"};
        // The array [0, 0, 32, 48] becomes "0,0,32,48".
        std::string crop;
        for (const json& v : value)
            crop += (crop.empty() ? "" : ",") + v.dump();
        return crop;
    }
    case OptionKind::Pivot: {
        if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number())
            throw JobValueError{"must be two numbers [x, y]"};
        // The type check above lets numbers of any size through; PivotOf, given text such as
        // "0.5,1", is what refuses those out of range.
        const std::string text = value[0].dump() + "," + value[1].dump();
        try {
            PivotOf(row.Name, text);
        } catch (const Error&) {
            throw JobValueError{"must be two numbers from 0 to 1 [x, y]"};
        }
        return text;
    }
    }
    return {};
}

std::string JobFileText(const ordered_json& job)
{
    // The replace handler puts U+FFFD in place of bytes that are not valid UTF-8, as a path may
    // hold; the default handler would throw.
    return job.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace mozek
