/*
 * Tests the commands that open and save projects: Open, Save, Save As, Save All, files dropped on
 * the main window, and files named at the start together with the restored desktop. The file
 * dialogs and message boxes are answered from a script, which also records what was asked and
 * reported. A test queues its answers, triggers the command and then checks windows, files,
 * messages and settings. Several tests count windows or expect certain NONAME numbers, so project
 * files made as input are written in a window that is closed again before the command runs.
 */
#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "platform/DesktopFile.h"
#include "platform/FileIO.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>


// Adds a way to make project files as input for the commands. The frames are named after the
// project, "two-0" and "two-1" for example, so a test can tell which file a window came from.
class ProjectCommandsTest : public AppTest {
protected:
    // Saves a project of `count` frames as name.mzk and closes its window.
    QString saved(const QString& name, int count)
    {
        TChild* child = newProject();
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << writeFrame(QStringLiteral("%1-%2.bmp").arg(name).arg(i), 6, 4, uint32_t(i + 7));
        child->AddFrameFiles(files);
        const QString file = path(name + QStringLiteral(".mzk"));
        child->WriteProject(file.toStdString());
        // Cleared so that the close below does not meet unsaved changes.
        child->Modified = false;
        child->parentWidget()->close();
        // A closed window may be deleted only later, through a posted event. Sending those events
        // now makes sure that it is gone before a test counts windows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return file;
    }
};

TEST_F(ProjectCommandsTest, OpenSeveralFilesAndReportTheOthersOnce)
{
    // The .bmp and .MZK files are never written: they are turned down by extension alone, and the
    // capitals are not accepted as .mzk.
    const QStringList files = {saved(QStringLiteral("one"), 1), path(QStringLiteral("x.bmp")), saved(QStringLiteral("two"), 2),
                               path(QStringLiteral("y.MZK")), saved(QStringLiteral("three"), 3)};
    AppSettings.ProjectDirectory = "/projects/";
    script.openAnswers = {files};
    MainForm->IDMB_OpenClick();
    EXPECT_EQ(script.openRequests[0].title, QStringLiteral("Open"));
    EXPECT_EQ(script.openRequests[0].directory, QStringLiteral("/projects/"));
    EXPECT_EQ(AppSettings.ProjectDirectory, "/projects/") << "Open does not move the directory";

    const QList<TChild*> windows = MainForm->ProjectWindows();
    ASSERT_EQ(windows.size(), 3);
    // The list of windows runs from the last opened to the first, the reverse of the order in the
    // answer.
    EXPECT_EQ(windows[0]->projectName(), QStringLiteral("three"));
    EXPECT_EQ(windows[1]->projectName(), QStringLiteral("two"));
    EXPECT_EQ(windows[2]->projectName(), QStringLiteral("one"));
    EXPECT_EQ(MainForm->CurrentChild, windows[0]);
    EXPECT_FALSE(windows[0]->Modified);
    EXPECT_TRUE(windows[0]->HasFile);
    EXPECT_EQ(ListNames(windows[1]), QStringList({"two-0", "two-1"}));
    // Frame 1 has picture 1 + 7 = 8, and (5, 3) is the last pixel of a 6 x 4 frame.
    EXPECT_EQ(windows[1]->Frames[1]->pixel(5, 3), framePixels(6, 4, 8).pixel(5, 3));
    // Two files were refused, but one message covers both.
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Some files had unknown file extensions.")});
    EXPECT_EQ(script.messages[0].title, QStringLiteral("Error"));
}

TEST_F(ProjectCommandsTest, AFileThatFailsToLoadClosesItsWindowIsNamedAndStopsTheList)
{
    QFile bad(path(QStringLiteral("bad.mzk")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("nonsense");
    bad.close();
    // The damaged file stands before a good one. That no window is open afterwards shows both that
    // its own was closed and that the list went no further.
    script.openAnswers = {{path(QStringLiteral("bad.mzk")), saved(QStringLiteral("good"), 1)}};
    MainForm->IDMB_Open->trigger();
    EXPECT_TRUE(MainForm->ProjectWindows().isEmpty()) << "no empty window for a Save to write over the file";
    EXPECT_EQ(script.messageTexts(),
              QStringList{QStringLiteral("Cannot open file %1: Stream read error.").arg(path(QStringLiteral("bad.mzk")))});
    EXPECT_EQ(FileBytes(path(QStringLiteral("bad.mzk"))), QByteArray("nonsense"));
}

TEST_F(ProjectCommandsTest, SaveOfANewProjectAsksForTheNameThenWritesStraight)
{
    TChild* child = newProject();
    child->AddFrameFiles({writeFrame(QStringLiteral("a.bmp"), 4, 4)});
    const QString target = path(QStringLiteral("walk.mzk"));
    // A single answer is queued, for the first Save; the second one below must do without.
    script.saveAnswers = {target};
    MainForm->IDMB_Save->trigger();
    ASSERT_EQ(script.saveRequests.size(), 1u);
    EXPECT_EQ(script.saveRequests[0].title, QStringLiteral("Save"));
    // The project's provisional name is offered as the file name.
    EXPECT_EQ(script.saveRequests[0].fileName, QStringLiteral("NONAME1"));
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(child->HasFile);
    EXPECT_FALSE(child->Modified);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("walk"));
    EXPECT_EQ(MainForm->StatusPanels[1]->text(), QStringLiteral("walk"));
    EXPECT_FALSE(MainForm->IDMB_Save->isEnabled());
    // The folder of the chosen file is remembered, with a slash at its end.
    EXPECT_EQ(QString::fromStdString(AppSettings.ProjectDirectory), dir.path() + QLatin1Char('/'));

    // With a file, Save asks nothing.
    child->Modified = true;
    // With the file gone, finding it again after Save proves that it was written anew.
    QFile::remove(target);
    MainForm->IDMB_SaveClick();
    EXPECT_EQ(script.saveRequests.size(), 1u);
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_FALSE(child->Modified);
}

TEST_F(ProjectCommandsTest, SaveAsRefusalsAndCancelLeaveTheProjectModified)
{
    TChild* child = newProject();
    child->AddFrameFiles({writeFrame(QStringLiteral("a.bmp"), 4, 4)});
    AppSettings.ProjectDirectory = "/start/";

    script.saveAnswers = {QStringLiteral("/elsewhere/walk.bmp")};
    MainForm->IDMB_SaveAsClick();
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Unknown file extension.")});
    EXPECT_EQ(AppSettings.ProjectDirectory, "/elsewhere/") << "moved before the extension test";
    EXPECT_TRUE(child->Modified);
    EXPECT_FALSE(child->HasFile);

    // The one queued answer is used up, so this time the dialog ends as if cancelled.
    MainForm->IDMB_SaveAsClick();
    // The dialog opens in the folder of the refused choice, since that had already been
    // remembered.
    EXPECT_EQ(script.saveRequests.back().directory, QStringLiteral("/elsewhere/"));
    EXPECT_TRUE(child->Modified);
    EXPECT_EQ(MainForm->StatusPanels[0]->text(), QStringLiteral("Modified"));
    EXPECT_TRUE(MainForm->IDMB_Save->isEnabled());
}

TEST_F(ProjectCommandsTest, AFailedSaveLeavesModifiedAndTheName)
{
    TChild* child = newProject();
    child->AddFrameFiles({writeFrame(QStringLiteral("a.bmp"), 4, 4)});
    // The folder no-dir is not created, so the file cannot be either.
    const QString target = path(QStringLiteral("no-dir/walk.mzk"));
    script.saveAnswers = {target};
    MainForm->IDMB_SaveAs->trigger();
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Cannot create file %1.").arg(target)});
    EXPECT_TRUE(child->Modified);
    EXPECT_FALSE(child->HasFile);
    // The new name may be taken over only after a successful write; otherwise a later Save would
    // go to a file that does not exist.
    EXPECT_EQ(child->windowTitle(), QStringLiteral("NONAME1"));
}

TEST_F(ProjectCommandsTest, SaveAllSavesTheModifiedWindowsOnly)
{
    TChild* background = newProject();
    background->AddFrameFiles({writeFrame(QStringLiteral("a.bmp"), 4, 4)});
    const QString file = path(QStringLiteral("bg.mzk"));
    background->WriteProject(file.toStdString());
    // The window keeps its path although the file is gone, so the file's return shows that Save
    // All wrote this window without asking.
    QFile::remove(file);
    background->Modified = true;
    TChild* untitled = newProject();
    untitled->AddFrameFiles({writeFrame(QStringLiteral("b.bmp"), 4, 4)});
    TChild* active = newProject();
    // An unmodified window without a file: Save All must pass over it and not ask for a name.
    active->Modified = false;
    MainForm->UpdateMenuItems();
    EXPECT_TRUE(MainForm->IDMB_SaveAll->isEnabled());

    script.saveAnswers = {path(QStringLiteral("second.mzk"))};
    MainForm->IDMB_SaveAll->trigger();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(background->Modified);
    ASSERT_EQ(script.saveRequests.size(), 1u) << "only the untitled window asks";
    // The first project was made as NONAME1, and saving it under another name did not free that
    // number.
    EXPECT_EQ(script.saveRequests[0].fileName, QStringLiteral("NONAME2"));
    EXPECT_FALSE(untitled->Modified);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("second.mzk"))));
    // Saving the other windows must not change which one is active.
    EXPECT_EQ(MainForm->CurrentChild, active);
    // With nothing modified any more, the command is disabled.
    EXPECT_FALSE(MainForm->IDMB_SaveAll->isEnabled());
}

TEST_F(ProjectCommandsTest, FilesDroppedOnTheMainWindow)
{
    QStringList bitmaps;
    for (const char* n : {"a", "b", "c", "d", "e"})
        bitmaps << writeFrame(QString::fromLatin1(n) + QStringLiteral(".bmp"), 5, 5);
    // The window receives the drop last file first.
    QStringList reversed(bitmaps.crbegin(), bitmaps.crend());
    MainForm->WMDropFiles(reversed);
    ASSERT_EQ(MainForm->ProjectWindows().size(), 1);
    TChild* child = MainForm->CurrentChild;
    EXPECT_EQ(child->projectName(), QStringLiteral("NONAME1"));
    // The frames keep the order in which the list was passed in.
    EXPECT_EQ(ListNames(child), QStringList({"e", "d", "c", "b", "a"}));
    // Five frames of 5 pixels each.
    EXPECT_EQ(child->Sheet.width(), 25);

    const QString project = saved(QStringLiteral("dropped"), 2);
    // A project followed by a bitmap: the project opens, and the bitmap is reported and not added
    // to it, as the frame count of 2 shows.
    MainForm->WMDropFiles({project, bitmaps[0]});
    EXPECT_EQ(MainForm->CurrentChild->projectName(), QStringLiteral("dropped"));
    EXPECT_EQ(MainForm->CurrentChild->FrameCount, 2);
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Some files had unknown file extensions.")});
}

TEST_F(ProjectCommandsTest, CommandLineFilesOpenAsDropsOfEachStretchInTheGivenOrder)
{
    const QString a = saved(QStringLiteral("a"), 2);
    const QString b = saved(QStringLiteral("b"), 1);
    const QString x = writeFrame(QStringLiteral("x.bmp"), 5, 4, 11);
    const QString y = writeFrame(QStringLiteral("y.bmp"), 5, 4, 12);
    const QString bad = path(QStringLiteral("bad.mzk"));
    QFile damaged(bad);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("nonsense");
    damaged.close();
    const QString text = path(QStringLiteral("notes.txt"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("no picture");
    notes.close();

    struct Window {
        QString name;
        QStringList frames;
    };
    // A stretch is a run of neighbouring files of one kind. In {a, x} there are two, so x gets a
    // window of its own, NONAME2 because a's is already open. In {x, y, a} the two bitmaps form
    // one stretch and share NONAME1. After the failed project x is NONAME1 again, since no other
    // window has stayed open.
    const struct {
        QStringList files;
        std::vector<Window> windows; // in the order opened
        QStringList messages;
    } cases[] = {
        {{a, x}, {Window{"a", {"a-0", "a-1"}}, Window{"NONAME2", {"x"}}}, {}},
        {{x, y, a}, {Window{"NONAME1", {"x", "y"}}, Window{"a", {"a-0", "a-1"}}}, {}},
        {{a, b}, {Window{"a", {"a-0", "a-1"}}, Window{"b", {"b-0"}}}, {}},
        // A project that fails, named, closes its window and ends its stretch; the next stretch still opens.
        {{bad, a, x}, {Window{"NONAME1", {"x"}}}, {QStringLiteral("Cannot open file %1: Stream read error.").arg(bad)}},
        // Not a bitmap: reported as a dropped one is, its new window stays.
        {{text}, {Window{"NONAME1", {}}}, {QStringLiteral("Cannot open file %1: Bitmap image is not valid.").arg(text)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(QLatin1Char(' ')).toStdString());
        // Messages pile up over the cases, and the comparison below expects those of this case
        // alone.
        script.messages.clear();
        MainForm->OpenFiles(c.files);
        const QList<TChild*> windows = MainForm->ProjectWindows();
        // Fatal on purpose: the loop below takes its indexes from the expected count.
        ASSERT_EQ(windows.size(), qsizetype(c.windows.size()));
        for (size_t i = 0; i < c.windows.size(); ++i) {
            // The expected windows are listed in opening order and the real ones from last to
            // first. With two of them, i = 0 is compared with windows[1].
            TChild* w = windows[qsizetype(c.windows.size() - 1 - i)];
            EXPECT_EQ(w->projectName(), c.windows[i].name);
            EXPECT_EQ(ListNames(w), c.windows[i].frames);
        }
        EXPECT_EQ(MainForm->CurrentChild, windows.first()) << "the last file's window is the active one";
        EXPECT_EQ(script.messageTexts(), c.messages);
        // Windows left open would change the counts and the NONAME numbers that the next case
        // expects.
        for (TChild* w : windows) {
            w->Modified = false;
            w->parentWidget()->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ProjectCommandsTest, CommandLineFilesOpenAfterTheDesktopEvenWhenItFails)
{
    const QString kept = saved(QStringLiteral("kept"), 1);
    const QString named = saved(QStringLiteral("named"), 1);
    // Showing the main window restores the desktop file when this is set.
    AppSettings.SaveDesktopOnExit = true;
    // The desktop file's folder may not exist yet, and it has to before the file is written.
    QDir().mkpath(QFileInfo(DesktopFilePath()).path());
    mozek::WriteFileAtomic(DesktopFilePath().toStdString(),
                           mozek::EncodeDesktop({{kept.toStdString(), 0, 0, 300, 200, mozek::WindowState::Normal}}));
    MainForm->CommandLineFiles = {named};
    MainForm->FormShow();
    QStringList order;
    for (TChild* w : MainForm->ProjectWindows())
        order.prepend(w->projectName());
    EXPECT_EQ(order, QStringList({"kept", "named"}));
    EXPECT_TRUE(MainForm->CommandLineFiles.isEmpty()) << "a second showing opens nothing again";

    // The windows of the first showing are closed, so the count below covers the second one alone.
    for (TChild* w : MainForm->ProjectWindows())
        w->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A desktop file cut short is reported, and the named file opens all the same.
    QFile cut(DesktopFilePath());
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The length is given because the text contains zero bytes, at which a plain string would end.
    cut.write(QByteArray("\1\0\0\0", 4));
    cut.close();
    script.messages.clear();
    // Has to be filled again, as the first showing emptied it.
    MainForm->CommandLineFiles = {named};
    MainForm->FormShow();
    ASSERT_EQ(MainForm->ProjectWindows().size(), 1);
    EXPECT_EQ(MainForm->CurrentChild->projectName(), QStringLiteral("named"));
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Stream read error.")});
}
