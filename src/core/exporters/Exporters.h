#pragma once
// The frame-data formats, one row each: the command's --data-format values,
// the dialog's choices and the writers all come from this table.
#include "exporters/FrameData.h"

#include <optional>
#include <span>
#include <string>

namespace mozek {

// The files a split atlas's data takes: each sheet's beside it and one naming
// them all at the data path; the one file at the data path alone, holding
// every sheet; or each sheet's alone, for a format that holds one sheet.
enum class SplitData { SheetsAndAll, AllOnly, SheetsOnly };

struct FrameDataFormat {
    FrameDataShape Shape;
    // As the command and the settings file spell it, and as the dialog shows it.
    const char* Name;
    const char* Caption;
    // The extension of its data files.
    const char* Extension;
    // Writes the data files of sheets to out; sheetDataNames[i] is the name by
    // which the other sheets' files name sheet i's (they lie in one folder).
    void (*Write)(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                  std::span<const std::string> sheetDataNames, AtlasOut& out);
    SplitData Split = SplitData::SheetsAndAll;
};

std::span<const FrameDataFormat> FrameDataFormats();
const FrameDataFormat& FrameDataFormatOf(FrameDataShape shape);

// The data files' texts as WriteFrameData writes them, held in memory.
AtlasText FrameDataText(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                        std::span<const std::string> sheetDataNames);

// The data's file beside a sheet: its name with the format's extension.
std::string FrameDataPath(const std::string& sheetPath, FrameDataShape shape = FrameDataShape::Hash);

// Writes the data files of sheets: by options.Template when there is one,
// else in the format options.Shape names.
void WriteFrameData(std::span<const FrameDataSheet> sheets, const FrameDataOptions& options,
                    std::span<const std::string> sheetDataNames, AtlasOut& out);

// A data file named path is a page (.html, .htm, in any case).
bool IsPagePath(const std::string& path);

// The format a data file's extension says, in any case: the format whose
// extension it is, .json the hash, a page css; none for any other.
std::optional<FrameDataShape> FrameDataShapeOfPath(const std::string& path);

// Every format, a line each: name, caption, extension.
std::string FrameDataFormatList();

// The format named name; anything else throws, naming those there are.
FrameDataShape FrameDataShapeFrom(const std::string& name);

} // namespace mozek
