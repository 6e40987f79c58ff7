// The desktop file at close and start, and the order in which closing asks.
#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "platform/DesktopFile.h"
#include "platform/FileIO.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

// Fixture for the round trip of the desktop file. A test puts the file in place either by a real
// close through closeProgram() or by hand through writeDesktop(), then has it read by restart(),
// formShow() or loadDesktop(). AppSettings.SaveDesktopOnExit is global and governs both the
// writing and the reading, so each test sets it before the step it is about. Message boxes and
// prompts go through script, which supplies the answers and keeps the texts.
class DesktopTest : public AppTest {
protected:
    // A project with one frame, saved under `name`.mzk; not Modified.
    TChild* saved(const QString& name)
    {
        TChild* child = newProject();
        child->AddFrameFiles({writeFrame(name + QStringLiteral("-frame.bmp"), 4, 3)});
        // Writing gives the window its project file; a window without one has no project path for
        // a desktop record.
        child->WriteProject(path(name + QStringLiteral(".mzk")).toStdString());
        // Cleared so that closing the window asks nothing and uses up no queued answer.
        child->Modified = false;
        return child;
    }

    // Place, activation and the minimized or maximized state belong to the QMdiSubWindow around
    // the project widget, not to TChild. The result is null if the parent is of another kind.
    static QMdiSubWindow* sub(TChild* child) { return qobject_cast<QMdiSubWindow*>(child->parentWidget()); }

    // The order of these calls matters: it sets the order in which windows are recorded and asked.
    static void activate(TChild* child) { MainForm->MdiArea->setActiveSubWindow(sub(child)); }

    // Captions in the order of ProjectWindows(), front window first: with b activated after a the
    // list is b, a.
    QStringList titles() const
    {
        QStringList t;
        for (TChild* child : MainForm->ProjectWindows())
            t << child->windowTitle();
        return t;
    }

    // The program's close; true when it went through.
    bool closeProgram()
    {
        const bool closed = MainForm->close();
        // processEvents() alone does not carry out a pending deleteLater(), so these deletions are
        // sent explicitly; otherwise closed windows could linger into the next step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return closed;
    }

    // A new start of the program with the settings the last one wrote.
    void restart()
    {
        // The old forms must go before CreateForms() sets up globals such as MainForm again.
        // Pointers to the earlier windows are dangling from here on, so tests fetch the windows
        // anew.
        DestroyForms();
        CreateForms(places());
        MainForm->resize(1024, 768);
        // No load is called here: the windows come back as part of the program's own start.
        MainForm->show();
        QCoreApplication::processEvents();
    }

    // Closes every project window, none of them modified.
    void closeAll()
    {
        for (TChild* child : MainForm->ProjectWindows())
            sub(child)->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // As the start runs them: an error goes to the error box.
    static void formShow()
    {
        // Guarded() turns an exception into a message box, which the tests then find in
        // script.messages.
        Guarded(MainForm, [] { MainForm->FormShow(); });
    }
    static void loadDesktop()
    {
        // The restore alone, without the other work of FormShow() such as showing the hints.
        Guarded(MainForm, [] { MainForm->LoadDesktop(); });
    }

    std::string desktopPath() const { return DesktopFilePath().toStdString(); }

    void writeDesktop(const std::vector<mozek::DesktopRecord>& records)
    {
        // Replaces the whole file, so the records given are the only ones in it. The folder must
        // exist already, which SetUp() sees to.
        mozek::WriteFileAtomic(desktopPath(), mozek::EncodeDesktop(records));
    }

    void SetUp() override
    {
        AppTest::SetUp();
        // Tests may write the file before any close has had reason to create its folder.
        QDir().mkpath(QFileInfo(DesktopFilePath()).path());
    }
};

// A record of a normal window, with left, top, width and height in the order the file's record
// takes them. The defaults serve tests that do not look at the place.
mozek::DesktopRecord Record(const QString& path, int l = 0, int t = 0, int w = 300, int h = 200)
{
    return {path.toStdString(), l, t, w, h, mozek::WindowState::Normal};
}

} // namespace

TEST_F(DesktopTest, SavedProjectsComeBackAtTheirPlacesWithTheLaterActivatedInFront)
{
    TChild* a = saved(QStringLiteral("a"));
    TChild* b = saved(QStringLiteral("b"));
    // A third window without a project file, to show that it gets no record.
    newProject();
    sub(a)->setGeometry(10, 20, 300, 200);
    sub(b)->setGeometry(50, 60, 320, 220);
    activate(a);
    // Activated last, b is recorded last. Loading in file order then opens it last and leaves it
    // in front, so records run from back to front while ProjectWindows() runs from front to back.
    activate(b);
    AppSettings.SaveDesktopOnExit = true;
    ASSERT_TRUE(closeProgram());

    const auto desktop = mozek::ReadDesktopFile(desktopPath());
    ASSERT_EQ(desktop.Records.size(), 2u) << "the untitled window is not written";
    EXPECT_EQ(desktop.Records[0].Path, path(QStringLiteral("a.mzk")).toStdString());
    EXPECT_EQ(desktop.Records[1].Path, path(QStringLiteral("b.mzk")).toStdString());

    restart();
    EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    ASSERT_TRUE(MainForm->CurrentChild);
    EXPECT_EQ(MainForm->CurrentChild->windowTitle(), QStringLiteral("b"));
    const QList<TChild*> windows = MainForm->ProjectWindows();
    // Index 1 is a, the window behind; index 0 is b.
    EXPECT_EQ(sub(windows[1])->geometry(), QRect(10, 20, 300, 200));
    EXPECT_EQ(sub(windows[0])->geometry(), QRect(50, 60, 320, 220));
    // A frame count of 1 shows that the project itself was read, not merely a window opened under
    // its name.
    EXPECT_EQ(windows[0]->FrameCount, 1);
    EXPECT_FALSE(windows[0]->Modified);
}

TEST_F(DesktopTest, OnlyUntitledWindowsGiveACountOfZero)
{
    newProject();
    // Only this window is modified, so one answer is enough for the close.
    newProject()->Modified = true;
    script.confirmAnswers = {Prompts::No};
    AppSettings.SaveDesktopOnExit = true;
    ASSERT_TRUE(closeProgram());
    QFile file(DesktopFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file starts with a 32-bit record count. With no records it is that count alone, four
    // zero bytes, and it is still written.
    EXPECT_EQ(file.readAll(), QByteArray(4, '\0'));
}

TEST_F(DesktopTest, MaximizedAndMinimizedWindowsComeBackSo)
{
    TChild* a = saved(QStringLiteral("a"));
    TChild* b = saved(QStringLiteral("b"));
    // The normal places are set before the states change, because they are what showNormal() must
    // bring back after the restart.
    sub(a)->setGeometry(10, 20, 400, 260);
    sub(b)->setGeometry(40, 30, 380, 240);
    sub(b)->showMinimized();
    activate(a);
    sub(a)->showMaximized();
    AppSettings.SaveDesktopOnExit = true;
    ASSERT_TRUE(closeProgram());

    restart();
    const QList<TChild*> windows = MainForm->ProjectWindows();
    ASSERT_EQ(windows.size(), 2);
    // Found by caption, so the test does not depend on the order of a minimized and a maximized
    // window.
    TChild* ra = windows[0]->windowTitle() == QStringLiteral("a") ? windows[0] : windows[1];
    TChild* rb = ra == windows[0] ? windows[1] : windows[0];
    EXPECT_TRUE(sub(ra)->isMaximized());
    EXPECT_TRUE(sub(rb)->isMinimized());
    // Restored, each goes back to the place it had as a normal window.
    sub(ra)->showNormal();
    EXPECT_EQ(sub(ra)->geometry(), QRect(10, 20, 400, 260));
    sub(rb)->showNormal();
    EXPECT_EQ(sub(rb)->geometry(), QRect(40, 30, 380, 240));
}

TEST_F(DesktopTest, ABitmapRecordOpensANonameWindow)
{
    const QString sheet = writeFrame(QStringLiteral("tiles.bmp"), 8, 8);
    saved(QStringLiteral("a"));
    // Leaves a.mzk on disk with no window open, so the windows seen later can come only from the
    // records.
    closeAll();
    writeDesktop({Record(path(QStringLiteral("a.mzk"))), Record(sheet, 5, 6, 280, 190)});
    AppSettings.SaveDesktopOnExit = true;
    loadDesktop();
    EXPECT_TRUE(script.messages.empty());
    // Made as NONAME2, the window then takes the bitmap's name as any import does.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("tiles"), QStringLiteral("a")}));
    // Taking over the bitmap must not disturb the place given by the record.
    EXPECT_EQ(sub(MainForm->CurrentChild)->geometry(), QRect(5, 6, 280, 190));
    EXPECT_TRUE(MainForm->CurrentChild->Importing);
    EXPECT_EQ(MainForm->CurrentChild->Sheet.width(), 8);
}

TEST_F(DesktopTest, AWindowInImportModeComesBackOnItsBitmap)
{
    const QString sheet = writeFrame(QStringLiteral("tiles.bmp"), 8, 8);
    // Queued before the trigger, because the open dialog is answered while the menu command runs.
    script.openAnswers = {{sheet}};
    MainForm->IDMI_Import->trigger();
    ASSERT_TRUE(MainForm->CurrentChild && MainForm->CurrentChild->Importing);
    AppSettings.SaveDesktopOnExit = true;
    ASSERT_TRUE(closeProgram());

    // The window has no project file yet: the record names the bitmap it shows.
    const auto desktop = mozek::ReadDesktopFile(desktopPath());
    ASSERT_EQ(desktop.Records.size(), 1u);
    EXPECT_EQ(desktop.Records[0].Path, sheet.toStdString());

    restart();
    EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(MainForm->CurrentChild);
    EXPECT_TRUE(MainForm->CurrentChild->Importing);
    // The width of 8 is that of tiles.bmp, so the sheet was read from the file again.
    EXPECT_EQ(MainForm->CurrentChild->Sheet.width(), 8);
}

TEST_F(DesktopTest, RecordsThatCannotBeLoadedAreReportedAndTheRestRestored)
{
    saved(QStringLiteral("a"));
    saved(QStringLiteral("b"));
    saved(QStringLiteral("c"));
    const QString gone = path(QStringLiteral("gone.mzk")), goneBitmap = path(QStringLiteral("gone.bmp"));
    // b stood far off to the right and below, c above and to the left: both
    // wholly outside the workspace. a stands partly outside, and stays so.
    writeDesktop({Record(path(QStringLiteral("a.mzk")), -100, -50), Record(gone), Record(goneBitmap),
                  Record(path(QStringLiteral("b.mzk")), 5000, 4000, 300, 200),
                  Record(path(QStringLiteral("c.mzk")), -900, -700, 300, 200)});
    // Taken before the windows close, so the last check covers closing single windows as well as
    // the load with its errors.
    const auto before = FileBytes(DesktopFilePath());
    closeAll();

    AppSettings.SaveDesktopOnExit = true;
    formShow();
    // One box for each failed record: an error ends that record only, and loading goes on with the
    // next.
    ASSERT_EQ(script.messages.size(), 2u) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(script.messages[0].text, QStringLiteral("Cannot open file ") + gone + QLatin1Char('.'));
    EXPECT_TRUE(script.messages[1].text.contains(goneBitmap)) << script.messages[1].text.toStdString();
    // The windows the failed records left empty are gone again.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(MainForm->CurrentChild->windowTitle(), QStringLiteral("c"));
    // The viewport's rectangle is in the same coordinates as the geometry of the sub windows.
    const QRect area = MainForm->MdiArea->viewport()->rect();
    const QList<TChild*> windows = MainForm->ProjectWindows();
    EXPECT_EQ(sub(windows[2])->geometry(), QRect(-100, -50, 300, 200));
    for (TChild* child : {windows[0], windows[1]}) {
        SCOPED_TRACE(child->windowTitle().toStdString());
        // The whole window has to lie inside, not just a corner of it.
        EXPECT_TRUE(area.contains(sub(child)->geometry())) << "in view";
        // A window brought into view is moved, not resized.
        EXPECT_EQ(sub(child)->size(), QSize(300, 200));
    }
    EXPECT_EQ(FileBytes(DesktopFilePath()), before);
}

TEST_F(DesktopTest, AFileShorterThanItsCountGivesStreamReadErrorAfterTheWindowsItHolds)
{
    saved(QStringLiteral("a"));
    saved(QStringLiteral("b"));
    closeAll();
    auto bytes = mozek::EncodeDesktop({Record(path(QStringLiteral("a.mzk"))), Record(path(QStringLiteral("b.mzk")))});
    // The count's low byte comes first, so this claims three records where two were encoded.
    bytes[0] = 3;
    // The 100 bytes begin a third record but do not complete it, so the read fails partway through
    // it.
    bytes.resize(bytes.size() + 100, 0);
    mozek::WriteFileAtomic(desktopPath(), bytes);

    AppSettings.SaveDesktopOnExit = true;
    formShow();
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Stream read error.")});
    // The error does not undo the two windows already opened.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST_F(DesktopTest, HostileCountsRestoreNothingAndAMissingFileCannotBeOpened)
{
    AppSettings.SaveDesktopOnExit = true;
    // Zero and negative counts, although a record follows the count in the file.
    for (int32_t count : {-1, INT32_MIN, 0}) {
        auto bytes = mozek::EncodeDesktop({Record(path(QStringLiteral("x.mzk")))});
        // Writes the count with its low byte first: INT32_MIN becomes 00 00 00 80 in hex. The cast
        // to unsigned keeps the shifts free of sign extension.
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = uint8_t(uint32_t(count) >> (8 * i));
        mozek::WriteFileAtomic(desktopPath(), bytes);
        loadDesktop();
        EXPECT_TRUE(MainForm->ProjectWindows().isEmpty()) << count;
    }
    QFile::remove(DesktopFilePath());
    formShow();
    // The list holds the messages of the whole test, so this also proves that the three counts
    // above raised none.
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Cannot open file ") + DesktopFilePath() +
                                                 QLatin1Char('.')});
}

TEST_F(DesktopTest, WithTheSettingOffTheFileIsNeitherReadNorWritten)
{
    saved(QStringLiteral("a"));
    writeDesktop({Record(path(QStringLiteral("a.mzk")))});
    const auto before = FileBytes(DesktopFilePath());
    AppSettings.SaveDesktopOnExit = false;
    formShow();
    // Window a is still open; had the file been read, a second window would have joined it.
    EXPECT_EQ(MainForm->ProjectWindows().size(), 1);
    saved(QStringLiteral("b"));
    ASSERT_TRUE(closeProgram());
    // Windows a and b were open at the close, so a written file would have differed from the one
    // holding a alone.
    EXPECT_EQ(FileBytes(DesktopFilePath()), before);
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(DesktopTest, LongPathsAreLeftOut)
{
    // Two folder names of 120 characters each stay within the usual limit for one name, while the
    // path as a whole passes 254.
    const QString deep = path(QString(120, QLatin1Char('d')) + QLatin1Char('/') + QString(120, QLatin1Char('e')));
    ASSERT_TRUE(QDir().mkpath(deep));
    TChild* far = newProject();
    far->AddFrameFiles({writeFrame(QStringLiteral("f.bmp"), 2, 2)});
    far->WriteProject((deep + QStringLiteral("/p.mzk")).toStdString());
    // Guards the premise: with a shorter path the test would pass or fail for the wrong reason.
    ASSERT_GT(far->FilePath.size(), 254u);
    far->Modified = false;
    saved(QStringLiteral("near"));
    AppSettings.SaveDesktopOnExit = true;
    ASSERT_TRUE(closeProgram());
    const auto desktop = mozek::ReadDesktopFile(desktopPath());
    // The long path costs only its own record; the close goes through and the other window is
    // kept.
    ASSERT_EQ(desktop.Records.size(), 1u);
    EXPECT_EQ(desktop.Records[0].Path, path(QStringLiteral("near.mzk")).toStdString());
}

TEST_F(DesktopTest, AStateFolderThatCannotBeMadeStopsTheClose)
{
    QFile plain(path(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The program started with its state folder where a file stands.
    DestroyForms();
    // The second place is the state folder. It would have to be made below a plain file, which the
    // file system refuses.
    CreateForms({dir.path(), path(QStringLiteral("plain/Mozek")), dir.path()});
    AppSettings.ShowHintsAtStartUp = false;
    MainForm->show();
    QCoreApplication::processEvents();
    // Drops whatever the start reported, so that only the failure at the close is compared.
    script.messages.clear();
    TChild* child = saved(QStringLiteral("a"));
    child->Modified = true;
    AppSettings.SaveDesktopOnExit = true;

    script.confirmAnswers = {Prompts::No};
    // The prompt is answered and then the write fails, which must stop the close before any window
    // has gone.
    EXPECT_FALSE(closeProgram());
    EXPECT_EQ(script.messageTexts(),
              QStringList{QStringLiteral("Cannot create file ") + path(QStringLiteral("plain/Mozek/Mozek.dsk")) +
                          QLatin1Char('.')});
    EXPECT_EQ(script.confirmTexts.size(), 1) << "every window is asked before the desktop is written";
    // Answering No does not clear the flag, so the changes are still guarded when the close comes
    // to nothing.
    EXPECT_TRUE(child->Modified);
    EXPECT_EQ(MainForm->ProjectWindows().size(), 1);
    EXPECT_TRUE(MainForm->isVisible());

    // With the setting off, the program closes again.
    AppSettings.SaveDesktopOnExit = false;
    // The earlier answer was used up, and the still modified window is asked again.
    script.confirmAnswers = {Prompts::No};
    EXPECT_TRUE(closeProgram());
}

TEST_F(DesktopTest, ExitAsksTheActiveWindowLast)
{
    TChild* a = newProject();
    TChild* b = newProject();
    TChild* c = newProject();
    for (TChild* child : {a, b, c})
        child->Modified = true;
    activate(b);
    // The windows were active in the order c, b, a, and the prompts follow it: the one left
    // longest ago is asked first, the active one last.
    activate(a);
    script.confirmAnswers = {Prompts::No, Prompts::No, Prompts::No};
    MainForm->IDMB_ExitClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(script.confirmTexts, (QStringList{QStringLiteral("Do you want to save changes to NONAME3?"),
                                                QStringLiteral("Do you want to save changes to NONAME2?"),
                                                QStringLiteral("Do you want to save changes to NONAME1?")}));
    EXPECT_FALSE(MainForm->isVisible());
}

TEST_F(DesktopTest, CancelInAnyPromptKeepsEveryWindowAndTheDesktopFile)
{
    // The answers of the windows in the order asked (active last): a, saved and
    // unchanged, is never asked, and is not closed before the Cancel either.
    const std::deque<Prompts::Answer> answers[] = {
        {Prompts::Cancel},
        {Prompts::No, Prompts::Cancel},
    };
    for (const auto& given : answers) {
        SCOPED_TRACE(given.size());
        TChild* a = saved(QStringLiteral("a"));
        TChild* b = saved(QStringLiteral("b"));
        TChild* c = saved(QStringLiteral("c"));
        b->Modified = c->Modified = true;
        // This record differs from the windows that are open, so a file written in spite of the
        // Cancel would show.
        writeDesktop({Record(path(QStringLiteral("old.mzk")))});
        const QByteArray before = FileBytes(DesktopFilePath());
        AppSettings.SaveDesktopOnExit = true;
        script.confirmTexts.clear();
        script.confirmAnswers = given;

        EXPECT_FALSE(closeProgram());
        // As many prompts as answers: nothing is asked after the Cancel.
        EXPECT_EQ(script.confirmTexts.size(), qsizetype(given.size()));
        EXPECT_TRUE(MainForm->isVisible());
        EXPECT_EQ(titles(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
        EXPECT_FALSE(a->Modified);
        // In the second round b was answered No and must still count as modified, since nothing
        // was closed.
        EXPECT_TRUE(b->Modified);
        EXPECT_TRUE(c->Modified);
        EXPECT_EQ(FileBytes(DesktopFilePath()), before) << "the desktop file as it was";

        // A window closed on its own afterwards asks again.
        script.confirmTexts.clear();
        script.confirmAnswers = {Prompts::No, Prompts::No};
        for (TChild* child : {a, b, c})
            sub(child)->close();
        EXPECT_EQ(script.confirmTexts.size(), 2);
        // The closed windows must be gone before the next round, which expects exactly three
        // captions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
