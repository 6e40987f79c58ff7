// File > Export animation...: the file written is the animation the window
// plays, and the playing animation goes on through the export.
#include "animation/AnimationExport.h"
#include "AnimationDlg.h"
#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "platform/FileIO.h"
#include "TestSupport.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSpinBox>
#include <QTimer>

namespace {

using AnimationExportTest = AppTest;

// The core's animation of the child's frames, less the left-out ones.
std::vector<uint8_t> Expected(TChild* child, mozek::AnimationFormat format, std::vector<int32_t> order, int scale)
{
    std::vector<const mozek::Bitmap*> bitmaps;
    for (const auto& f : child->Frames)
        bitmaps.push_back(f.get());
    mozek::BitmapFrames frames(bitmaps);
    mozek::MemorySink out;
    mozek::WriteAnimation(out, format, mozek::AnimationShapeOf(*child, scale), frames, order);
    return out.Bytes;
}

TEST_F(AnimationExportTest, WritesThePlayedFramesWhileTheAnimationPlaysOn)
{
    TChild* child = project(4, 8, 6);
    child->ProjectName = "walk";
    child->UseBorder = false;
    child->CropX = 1, child->CropY = 1, child->CropWidth = 5, child->CropHeight = 3;
    child->SetViewMode(mozek::Cropped);
    child->Frames.SelectLines(1, 1, true);
    child->Animate(true);
    MainForm->UpdateMenuItems();

    const QList<QAction*> file = MainForm->FileMenu->actions();
    ASSERT_TRUE(file.indexOf(MainForm->IDMB_ExportAnimation) == file.indexOf(MainForm->IDMB_ExportData) + 1);
    EXPECT_EQ(MainForm->IDMB_ExportAnimation->text(), QStringLiteral("Export animation..."));
    EXPECT_TRUE(MainForm->IDMB_ExportAnimation->isEnabled());

    for (const char* name : {"walk.gif", "walk.webp"}) {
        SCOPED_TRACE(name);
        const QString out = path(QLatin1String(name));
        script.saveAnswers = {out};
        script.dialogAnswers = {[](QDialog* d) {
            static_cast<TAnimationDlg*>(d)->IDSE_Scale->setValue(3);
            return true;
        }};
        MainForm->IDMB_ExportAnimation->trigger();
        EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
        ASSERT_FALSE(script.saveRequests.empty());
        EXPECT_EQ(script.saveRequests.back().filter,
                  QStringLiteral("GIF animation (*.gif);;WebP animation (*.webp)"));
        EXPECT_EQ(mozek::ReadFileBytes(out.toStdString(), UINT32_MAX, mozek::Error("too large")),
                  Expected(child, mozek::AnimationFormatFor(name), {0, 2, 3}, 3));
        EXPECT_TRUE(child->Animating);
        EXPECT_TRUE(child->AnimationTimer->isActive());
        EXPECT_EQ(child->Sheet.width(), 8) << "the sheet image still holds one frame";
    }
}

TEST_F(AnimationExportTest, CancelOrAWrongNameWritesNothing)
{
    TChild* child = project(3, 8, 6);
    script.saveAnswers = {path(QStringLiteral("a.gif"))};
    script.dialogAnswers = {[](QDialog*) { return false; }};
    MainForm->IDMB_ExportAnimation->trigger();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.gif"))));

    script.saveAnswers = {path(QStringLiteral("a.png"))};
    MainForm->IDMB_ExportAnimation->trigger();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.messages[0].isError);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.png"))));

    // Every frame left out of the animation: nothing to write.
    child->Frames.SelectLines(0, 2, true);
    script.saveAnswers = {path(QStringLiteral("b.gif"))};
    script.dialogAnswers = {[](QDialog*) { return true; }};
    MainForm->IDMB_ExportAnimation->trigger();
    EXPECT_EQ(script.messages.size(), 2u);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.gif"))));
}

} // namespace
