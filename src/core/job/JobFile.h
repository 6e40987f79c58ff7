#pragma once
// Options in a job file: each option's value as JSON of its row's type, read
// back as the command line spells it. The command's --job and --save-job and
// the job saved beside a project share these.
#include "job/SheetOptions.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace mozek {

// path as seen from folder, or absolute where it cannot be relative.
std::string RelativeTo(const std::filesystem::path& folder, const std::string& path);
// A job file's path as seen from the job file's folder: entry joined to
// folder, an absolute one as it is.
std::string Joined(const std::filesystem::path& folder, const std::string& entry);

// The job file value of row for text, as the command line gives it (empty for
// a flag): a path relative to folder, numbers as numbers, a flag true.
nlohmann::ordered_json JobFileValue(const SheetOption& row, const std::string& text,
                                    const std::filesystem::path& folder);

// The command line's text for a job file value of row; a path is joined to
// folder. Throws a JobValueError saying what the value must be, or, for a
// value of the right type that the option refuses, why.
struct JobValueError {
    std::string Why;
};
std::string OptionTextOf(const SheetOption& row, const nlohmann::json& value, const std::filesystem::path& folder);

// A job file's text: the object, two spaces deep, a line break at the end.
std::string JobFileText(const nlohmann::ordered_json& job);

} // namespace mozek
