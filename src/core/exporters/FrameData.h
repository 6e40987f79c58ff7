#pragma once
// Frame data for game engines: what every format's writer is given. Each
// sheet of a plan as written, with its frames' names and rectangles.
#include "image/Bitmap.h"
#include "image/BmpCodec.h"
#include "sheet/FrameSource.h"
#include "sheet/SheetPlan.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mozek {

// The formats there are (Exporters.h lists them with their names).
enum class FrameDataShape { Hash, Array, Godot, Godot3, Spine, Starling, Css };

// A point of the original frame as fractions of its width and height.
struct FramePivot {
    double X = 0.5, Y = 0.5;

    bool operator==(const FramePivot&) const = default;
};

// What the frame data says besides the rectangles.
struct FrameDataOptions {
    FrameDataShape Shape = FrameDataShape::Hash;
    // Animations made from the frames' names.
    bool Animations = true;
    // Written for every frame when given, as "pivot" (Phaser, TexturePacker)
    // and "anchor" (PixiJS).
    std::optional<FramePivot> Pivot;
    // Whether the animations play round and round, where the format says.
    bool Loop = true;
    // With Css: the file naming the sheets is a page that shows every frame,
    // written even for one sheet, and the stylesheets lie beside it.
    bool Page = false;
    // A Mustache template's text: when given, it makes the data instead of
    // Shape's writer, applied once for each sheet.
    std::string Template;

    bool operator==(const FrameDataOptions&) const = default;
};

struct FrameDataSheet {
    // The sheet's path from the data file's folder, with "/" between names:
    // where the engine looks for it.
    std::string Image;
    SheetWritten Written;
    // Each frame pixel is Scale x Scale sheet pixels.
    int32_t Scale = 1;
    // Its frames in sheet order: name, own size, and where the plan draws
    // them (PlannedFrame's Cell and Source).
    struct Frame {
        std::string Name;
        BmpSize Size;
        Rect Cell, Source;
    };
    std::vector<Frame> Frames;
    // Milliseconds each frame shows.
    int32_t Interval = DefaultInterval;
};

// The sheets of plan as written (written[i] for plan.Sheets[i]), each for the
// data file at its DataPath, or at dataPath when it has none; names are the
// names of all of the plan's frames.
std::vector<FrameDataSheet> FrameDataSheets(const SheetPlan& plan, std::span<const SheetWritten> written,
                                            const FrameSource& frames, std::span<const std::string> names,
                                            int32_t interval, const std::string& dataPath = {});

// The path by which a data file at dataPath names the sheet at sheetPath: from
// the data file's folder, with "/" between names ("../w.png"). Both paths are
// taken as written, as an engine resolving one from the other's URL takes them.
std::string SheetPathFromData(const std::string& sheetPath, const std::string& dataPath);

// The text of an atlas's frame data, written as one sheet or, split, as several.
struct AtlasText {
    // One for each sheet, for the data file beside it.
    std::vector<std::string> Sheets;
    // With more than one sheet: the file naming them all.
    std::string MultiAtlas;
};

// Where a data file's text goes, a piece at a time, so that the frame data of
// hundreds of thousands of frames is never held whole.
class TextOut {
public:
    virtual ~TextOut() = default;
    virtual void Put(std::string_view text) = 0;
};

// The data files of an atlas: one for each sheet and, split, the one naming
// them all. A writer may write to several of them in turn.
class AtlasOut {
public:
    virtual ~AtlasOut() = default;
    virtual TextOut& Sheet(size_t index) = 0;
    virtual TextOut& MultiAtlas() = 0;
};

// The texts kept in memory, for callers that want them as strings.
class AtlasTextOut : public AtlasOut {
public:
    explicit AtlasTextOut(size_t sheets);
    TextOut& Sheet(size_t index) override { return sheets_[index]; }
    TextOut& MultiAtlas() override { return multi_; }
    AtlasText Text() const;

private:
    struct StringOut : TextOut {
        void Put(std::string_view text) override { Text += text; }
        std::string Text;
    };
    std::vector<StringOut> sheets_;
    StringOut multi_;
};

} // namespace mozek
