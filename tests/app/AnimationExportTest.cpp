// File > Export animation...: the file written is the animation the window
// plays, and the playing animation goes on through the export.
#include "animation/AnimationExport.h"
#include "AnimationDlg.h"
#include "AnimationJob.h"
#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "platform/FileIO.h"
#include "Progress.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <functional>

namespace {

using AnimationExportTest = AppTest;

// The core's animation of the child's frames, less the left-out ones.
std::vector<uint8_t> Expected(TChild* child, mozek::AnimationFormat format, std::vector<int32_t> order, int scale)
{
    // The pointers are borrowed from child->Frames, so the child must keep its frames until
    // WriteAnimation is done. The list holds the left-out frames too, because order's numbers are
    // positions in it: {0, 2, 3} of four frames skips the second.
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
        // The answers have to be in place before trigger(), which asks for the name and the scale
        // before it returns.
        script.saveAnswers = {out};
        script.dialogAnswers = {[](QDialog* d) {
            static_cast<TAnimationDlg*>(d)->IDSE_Scale->setValue(3);
            return true;
        }};
        MainForm->IDMB_ExportAnimation->trigger();
        // The file is written by a job that may outlive trigger(), so it can't be read before the
        // jobs are done.
        ASSERT_TRUE(WaitForJobs());
        EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
        ASSERT_FALSE(script.saveRequests.empty());
        EXPECT_EQ(script.saveRequests.back().filter,
                  QStringLiteral("GIF animation (*.gif);;WebP animation (*.webp)"));
        // The scale 3 must be the one the dialog answer sets, and the order must fit the line
        // selected above. Expected reads the child after the export, so its frames and crop must
        // not have changed meanwhile.
        EXPECT_EQ(mozek::ReadFileBytes(out.toStdString(), UINT32_MAX, mozek::Error("too large")),
                  Expected(child, mozek::AnimationFormatFor(name), {0, 2, 3}, 3));
        EXPECT_TRUE(child->Animating);
        EXPECT_TRUE(child->AnimationTimer->isActive());
        EXPECT_EQ(child->Sheet.width(), 8) << "the sheet image still holds one frame";
        EXPECT_TRUE(child->isEnabled() && MainForm->IDMB_ExportAnimation->isEnabled()) << "unlocked at the end";
    }
}

TEST_F(AnimationExportTest, TheScaleDialogIsWideEnoughForItsTitle)
{
    TAnimationDlg dialog(MainForm);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export animation"));
    // The title bar draws the title (bold, on many desktops) beside the
    // window's icon and up to three buttons, none narrower than 24 pixels or
    // than the bar is high; the scale field and the buttons alone leave less.
    QFont bold = dialog.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The 4 stands for the icon and three buttons. With a font 20 pixels high each takes 3 * 20 /
    // 2 = 30 pixels, 120 together; up to a height of 16 the floor of 24 holds, 96 together.
    const int windowButtons = 4 * std::max(24, 3 * metrics.height() / 2);
    EXPECT_GE(dialog.width(), metrics.horizontalAdvance(dialog.windowTitle()) + windowButtons);
    EXPECT_GE(dialog.minimumWidth(), metrics.horizontalAdvance(dialog.windowTitle()) + windowButtons)
        << "not made narrower by hand either";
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
    // Messages add up through the test: exactly one here means that the cancel before it gave
    // none. No job is waited for, as the wrong name is refused before trigger() returns.
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.messages[0].isError);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.png"))));

    // Every frame left out of the animation: nothing to write.
    child->Frames.SelectLines(0, 2, true);
    script.saveAnswers = {path(QStringLiteral("b.gif"))};
    // The dialog would be accepted, so a cancel can't be the reason why b.gif is missing.
    script.dialogAnswers = {[](QDialog*) { return true; }};
    MainForm->IDMB_ExportAnimation->trigger();
    EXPECT_EQ(script.messages.size(), 2u);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.gif"))));
}

// The work waits after each frame for the scope, so that the program can be
// looked at in the middle of an export.
class HeldWork {
public:
    // The flag is static, shared by all jobs, so it is cleared however the test leaves the scope,
    // also by a failed ASSERT. Copying is forbidden because the copy's end would release the work
    // early.
    HeldWork() { TAnimationJob::HoldForTests = true; }
    ~HeldWork() { TAnimationJob::HoldForTests = false; }
    HeldWork(const HeldWork&) = delete;
    HeldWork& operator=(const HeldWork&) = delete;
};

TEST_F(AnimationExportTest, OtherWindowsStayUsableWhileTheWorkRunsAndStoppingItWritesNothing)
{
    struct Case {
        const char* what;
        bool closes;
        std::function<void(TChild*, TAnimationJob*)> stop;
    };
    const Case cases[] = {
        {"closing the window", true, [](TChild* child, TAnimationJob*) { child->CloseWindow(); }},
        {"Cancel", false, [](TChild*, TAnimationJob* job) { job->Progress()->CancelButton->click(); }},
    };
    const QString gif = path(QStringLiteral("walk.gif"));
    const QByteArray kept("an older walk.gif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The block closes the file, and so flushes the old bytes, before the export is given
            // the same name.
            QFile f(gif);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kept);
        }
        // child is created last and so is the current window, the one the export takes. The
        // QPointers turn null when the windows are deleted, which the checks after the stop rely
        // on.
        QPointer<TChild> other = project(2, 8, 6);
        QPointer<TChild> child = project(4, 8, 6);
        // Hidden files are listed too, so that a temporary file left by the export would show up
        // in the comparison at the end.
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        child->Animate(true);
        MainForm->UpdateMenuItems();

        // The hold must begin before trigger(): four frames this small could be done before the
        // checks below get to look.
        const HeldWork held;
        script.saveAnswers = {gif};
        script.dialogAnswers = {[](QDialog*) { return true; }};
        MainForm->IDMB_ExportAnimation->trigger();
        const QList<TAnimationJob*> jobs = MainForm->findChildren<TAnimationJob*>();
        ASSERT_EQ(jobs.size(), 1);
        QPointer<TAnimationJob> job = jobs.front();
        TProgressDlg* progress = job->Progress();
        // The wait runs the event loop, which the label needs to be updated. At 1 of 4 the work is
        // held with frames still to go, so what follows happens in the middle of the export.
        ASSERT_TRUE(QTest::qWaitFor([&] { return progress->CountLabel->text() == QStringLiteral("1 of 4 frames"); },
                                    60000))
            << progress->CountLabel->text().toStdString();
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(progress->windowModality(), Qt::NonModal);
        EXPECT_EQ(progress->windowTitle(), AppTitle);
        EXPECT_EQ(progress->Label1->text(), QStringLiteral("Exporting... Please wait!"));
        EXPECT_TRUE(progress->CancelButton->isVisible());

        // The window being exported plays on, but nothing may change it.
        EXPECT_EQ(MainForm->CurrentChild, child);
        EXPECT_TRUE(child->Exporting());
        EXPECT_TRUE(child->AnimationTimer->isActive());
        for (QAction* a : {MainForm->IDMB_Add, MainForm->IDTB_Add, MainForm->IDMB_SaveAs, MainForm->IDMB_Export,
                           MainForm->IDMB_ExportData, MainForm->IDMB_ExportAnimation, MainForm->IDMI_Toolbox,
                           MainForm->IDTB_Toolbox, MainForm->IDMI_Undo})
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_NE(ToolBox->ActiveChild, child);
        child->Frames.SelectLines(0, 0, true);
        // With this Yes a Delete that got through would really remove a frame. As the locked
        // window doesn't ask, the answer is left for the other window's Delete below.
        script.confirmAnswers = {Prompts::Yes};
        QTest::keyClick(child->IDLB_Bitmaps, Qt::Key_Delete);
        EXPECT_TRUE(script.confirmTexts.isEmpty()) << "its own keys do nothing";
        EXPECT_EQ(child->FrameCount, 4);

        // Another window takes keys and commands meanwhile.
        MainForm->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(other->parentWidget()));
        ASSERT_EQ(MainForm->CurrentChild, other);
        for (QAction* a : {MainForm->IDMB_Add, MainForm->IDMB_SaveAs, MainForm->IDMB_ExportAnimation,
                           MainForm->IDMI_Toolbox, MainForm->IDMI_Undo})
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        other->Frames.SelectLines(0, 0, true);
        QTest::keyClick(other->IDLB_Bitmaps, Qt::Key_Delete);
        EXPECT_EQ(script.confirmTexts.size(), 1) << "asked before deleting";
        EXPECT_EQ(other->FrameCount, 1);
        MainForm->IDMI_Undo->trigger();
        EXPECT_EQ(other->FrameCount, 2);
        EXPECT_TRUE(job) << "the export still runs";
        // The menu follows the current window, so the exported one is made current again before
        // its actions are checked at the end.
        MainForm->MdiArea->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(child->parentWidget()));

        c.stop(child, job);
        // CloseWindow must return with the job already deleted. Cancel isn't held to that, so
        // WaitForJobs follows in both cases.
        if (c.closes) {
            EXPECT_FALSE(job) << "the close waited for the work";
        }
        // The hold is still on here: a stopped job has to end in spite of it.
        ASSERT_TRUE(WaitForJobs());
        EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(FileBytes(gif), kept);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore) << "no file left behind";
        if (c.closes) {
            // The window may be deleted by now, or still be there with Closing set; either will
            // do.
            EXPECT_TRUE(!child || child->Closing);
        } else {
            child->Modified = false;
            EXPECT_FALSE(child->Exporting());
            EXPECT_TRUE(child->isEnabled());
            EXPECT_TRUE(MainForm->IDMB_ExportAnimation->isEnabled() && MainForm->IDMI_Undo->isEnabled());
            child->CloseWindow();
        }
        other->Modified = false;
        other->CloseWindow();
        // Lets the pending events of the closed windows run before the next round opens new ones.
        // The confirm texts are cleared because that round again expects none at first and then
        // exactly one.
        QTest::qWait(0);
        script.confirmTexts.clear();
    }
}

} // namespace
