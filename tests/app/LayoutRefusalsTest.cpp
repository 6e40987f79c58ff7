// One set of layout rules: a layout that cannot be written is refused in the
// same words by mozek-sheet compose and export and by the window's Export with
// frame data, each naming a frame and the frames per row its own way.
#include "../support/Shell.h"
#include "Childwin.h"
#include "Error.h"
#include "Forms.h"
#include "Main.h"
#include "TestSupport.h"

#include <QFile>

#include <string>
#include <vector>

namespace {

using LayoutRefusalsTest = AppTest;

// What mozek-sheet says on standard error, less its name, and that it failed.
std::string Refusal(const std::vector<std::string>& args)
{
    std::string command = sh::Quote(MOZEK_SHEET_BINARY);
    for (const std::string& arg : args)
        command += " " + sh::Quote(arg);
    const sh::Outcome r = sh::Run(command + " 2>&1 >/dev/null");
    // An option out of range is a usage error (2), a sheet that cannot be made a failure (1).
    EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status;
    const std::string prefix = "mozek-sheet: ";
    if (r.out.rfind(prefix, 0) != 0 || r.out.empty() || r.out.back() != '\n')
        return "unexpected: " + r.out;
    return r.out.substr(prefix.size(), r.out.size() - prefix.size() - 1);
}

// text with "{frame}" and "{per-row}" replaced.
std::string Filled(std::string text, const std::string& frame, const std::string& perRow)
{
    for (const auto& [key, value] : {std::pair{std::string("{frame}"), frame}, {"{per-row}", perRow}})
        if (const size_t at = text.find(key); at != std::string::npos)
            text.replace(at, key.size(), value);
    return text;
}

} // namespace

TEST_F(LayoutRefusalsTest, TheCommandAndTheWindowRefuseABadLayoutAlike)
{
    const struct {
        const char* what;
        // The options of compose and export, and the same as the dialog's choices.
        std::vector<std::string> options;
        mozek::AtlasOptions choices;
        // A frame of 16 x 16 after the three of 8 x 8.
        bool otherSize;
        std::string text;
    } cases[] = {
        {"row wider than the max size", {"--max-size", "20"}, {{}, 20, {}}, false,
         "--max-size 20 is narrower than a row of 3 frames ({per-row}), 24 pixels wide"},
        {"cell larger than the max size", {"--max-size", "7"}, {{}, 7, {}}, false,
         "--max-size 7 is smaller than one cell with its margin (8 x 8 pixels)"},
        {"margin past the max size", {"--max-size", "13", "--margin", "3"}, {{.Margin = 3}, 13, {}}, false,
         "--max-size 13 is smaller than one cell with its margin (14 x 14 pixels)"},
        {"frames of two sizes with frame data", {}, {}, true,
         "{frame} is 16 x 16, not 8 x 8 like the first frame: frame data needs frames of one size"},
        {"scale 17", {"--scale", "17"}, {{.Scale = 17}, 0, {}}, false, "--scale is a whole number from 1 to 16"},
    };
    const QStringList eight = {writeFrame(QStringLiteral("f0.bmp"), 8, 8, 1),
                               writeFrame(QStringLiteral("f1.bmp"), 8, 8, 2),
                               writeFrame(QStringLiteral("f2.bmp"), 8, 8, 3)};
    const QString big = writeFrame(QStringLiteral("big.bmp"), 16, 16, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList frames = eight;
        if (c.otherSize)
            frames << big;

        std::vector<std::string> compose = {"compose", "--per-row", "3", "--data", path("c.json").toStdString(),
                                            "-o", path("c.png").toStdString()};
        compose.insert(compose.end(), c.options.begin(), c.options.end());
        for (const QString& f : frames)
            compose.push_back(f.toStdString());
        EXPECT_EQ(Refusal(compose), Filled(c.text, big.toStdString(), "--per-row"));

        TChild* child = newProject();
        child->AddFrameFiles(frames);
        child->NoInRow = 3;
        const QString project = path(QStringLiteral("walk.mzk"));
        child->WriteProject(project.toStdString());
        std::vector<std::string> exportWalk = {"export", "--data", path("e.json").toStdString(), "-o",
                                               path("e.png").toStdString()};
        exportWalk.insert(exportWalk.end(), c.options.begin(), c.options.end());
        exportWalk.push_back(project.toStdString());
        const std::string windowText = Filled(c.text, "big", "the project's frames per row");
        // A project file keeps every frame at the project's size.
        if (!c.otherSize) {
            EXPECT_EQ(Refusal(exportWalk), windowText);
        }

        // The dialog offers scales up to 16 only: past that, the export it runs.
        if (c.choices.Spacing.Scale > mozek::MaxSheetScale) {
            try {
                child->PlanExport(path("w.png").toStdString(), path("w.json").toStdString(), c.choices);
                ADD_FAILURE() << "no error";
            } catch (const mozek::Error& e) {
                EXPECT_EQ(e.what(), windowText);
            }
        } else {
            AppSettings.FrameData = c.choices;
            script.messages.clear();
            script.dialogAnswers = {[](QDialog*) { return true; }};
            script.saveAnswers = {path(QStringLiteral("w.png"))};
            MainForm->IDMB_ExportData->trigger();
            EXPECT_EQ(script.messageTexts(), QStringList{QString::fromStdString(mozek::WithFullStop(windowText))});
        }
        for (const char* written : {"c.png", "c.json", "e.png", "e.json", "w.png", "w.json"})
            EXPECT_FALSE(QFile::exists(path(QString::fromLatin1(written)))) << written;
    }
}
