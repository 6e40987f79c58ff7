// Recovery copies of unsaved work: when they are written and removed, and the
// dialog that offers them back at start.
#include "../core/CoreFixtures.h"
#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "Progress.h"
#include "project/ProjectFile.h"
#include "RecoveryDlg.h"
#include "RecoveryKeeper.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>

#include <thread>
#include <unistd.h>

namespace {
// Runs the keeper inside the test process, with the clock passed in as a number and the dialogs
// answered from `script`. A test changes a project window, calls tick() with made-up times and
// looks at the files in the recovery folder. For the offer at start, leaveCopy() first plants
// copies under the number of an ended process, and start() then lists them and runs the dialog.
// Copies must be planted before start(), because the offer is made from what the folder holds
// then.
class RecoveryKeeperTest : public AppTest {
protected:
    // Looked up through MainForm each time, because one test destroys the forms and creates them
    // again.
    TRecoveryKeeper* keeper() const { return MainForm->Recovery; }
    QString recoveryDir() const { return path(QStringLiteral("state/recovery")); }
    QStringList filesInFolder() const { return QDir(recoveryDir()).entryList(QDir::Files, QDir::Name); }

    // Starts the keeper and waits until what it lists has been offered.
    void start()
    {
        // Start() returns while the folder is still being listed on another thread, so without the
        // wait a test could look at the windows before the dialog has run.
        keeper()->Start();
        keeper()->WaitForOffer();
    }
    // Ticks at `from` and `to`, then waits for what they started to be written.
    void tick(qint64 from, qint64 to)
    {
        // The first tick lets the keeper see the change, the second tells it how much time has
        // passed. Times are milliseconds chosen by the test, so nothing sleeps; only the writing
        // itself has to be waited for.
        keeper()->Tick(from);
        keeper()->Tick(to);
        keeper()->WaitForWrites();
    }
    static mozek::ProjectFileData Decode(const QString& file)
    {
        // Kept in a local so that the span stays valid while it is decoded.
        const QByteArray bytes = FileBytes(file);
        return mozek::DecodeProject(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())));
    }
    // A copy as an instance that has ended left it, of a window like `window`.
    std::string leaveCopy(const mozek::RecoveryFolder& folder, TChild* window, uint64_t n)
    {
        const std::string id = mozek::RecoveryFolder::CopyId(dead, n);
        // The snapshot takes the window as it is at this moment, so make the changes to be
        // recovered before calling leaveCopy().
        folder.Write(id, mozek::TakeRecoverySnapshot(*window, 1765850000));
        // Its lock file, held by nobody now.
        QFile lock(QString::fromStdString(folder.Path()) + QStringLiteral("/%1.lock").arg(dead));
        if (lock.open(QIODevice::WriteOnly))
            lock.write(QByteArray::number(qint64(dead)) + "\n");
        return id;
    }
    // One number for the whole fixture: the copies of a test then belong to a single ended process
    // and differ only in `n`.
    const long dead = DeadPid();
};
} // namespace

TEST_F(RecoveryKeeperTest, CopyFollowsChangesAndGoesWithSaveOrClose)
{
    start();
    // The arguments are the number of frames, their width and their height.
    TChild* child = project(4, 5, 3);
    keeper()->Tick(0);
    // The path is known before the file exists, which is what lets the next line check that
    // nothing was written.
    EXPECT_TRUE(keeper()->CopyPathOf(child).endsWith(QStringLiteral(".mzk")));
    EXPECT_FALSE(QFile::exists(keeper()->CopyPathOf(child))); // nothing unsaved yet

    child->IDTB_ReverseClick();
    ASSERT_TRUE(child->Modified);
    // The change is first seen at 1000, and the second tick comes one millisecond before the quiet
    // time is over.
    tick(1000, 1000 + TRecoveryKeeper::QuietMs - 1);
    EXPECT_FALSE(QFile::exists(keeper()->CopyPathOf(child))); // changes may still go on
    // Exactly QuietMs after the change was seen the copy is due, so the limit itself counts as
    // quiet. Both ticks carry the same time, because the keeper already knows of the change.
    tick(1000 + TRecoveryKeeper::QuietMs, 1000 + TRecoveryKeeper::QuietMs);
    const QString copy = keeper()->CopyPathOf(child);
    ASSERT_TRUE(QFile::exists(copy));
    // Masks out the owner's bits; whatever remains would let the group or others read or change
    // the copy.
    EXPECT_EQ(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    const QStringList reversed = ListNames(child);
    std::vector<std::string> want;
    for (const QString& name : reversed)
        want.push_back(name.toStdString());
    // The reversed order in the copy shows that it holds the unsaved state and not the project as
    // first made.
    EXPECT_EQ(Decode(copy).FrameNames, want);

    // Save: the copy goes.
    script.saveAnswers.push_back(path(QStringLiteral("saved.mzk")));
    // The project has no file yet, so saving asks for a name and takes the one queued above.
    MainForm->SaveChild(child);
    keeper()->Tick(20000);
    EXPECT_FALSE(QFile::exists(copy));

    // A new change, then closing without saving: the copy goes as well.
    child->IDTB_ReverseClick();
    // The ten seconds between the ticks have to cover QuietMs, or no copy would be there to
    // remove.
    tick(30000, 40000);
    const QString again = keeper()->CopyPathOf(child);
    ASSERT_TRUE(QFile::exists(again));
    // The answer to the question about unsaved changes: close without saving.
    script.confirmAnswers.push_back(Prompts::No);
    child->CloseWindow();
    // Lets pending events of the closing run before the next tick looks at the windows.
    QCoreApplication::processEvents();
    keeper()->Tick(41000);
    EXPECT_FALSE(QFile::exists(again));
}

TEST_F(RecoveryKeeperTest, ChangesThatGoOnAreKeptAtLeastEveryLongestWait)
{
    start();
    TChild* child = project(3, 2, 2);
    // A new change comes before each tick, one second apart, so the quiet time never runs out.
    // With a longest wait of 60000, say, the loop would tick for the last time at 59000 and leave
    // t at 60000 for the tick that must write.
    qint64 t = 0;
    for (; t < TRecoveryKeeper::LongestWaitMs; t += 1000) {
        child->IDTB_ReverseClick();
        keeper()->Tick(t);
    }
    // Without this wait a copy still being written would go unnoticed by the check below.
    keeper()->WaitForWrites();
    EXPECT_FALSE(QFile::exists(keeper()->CopyPathOf(child)));
    // Changed once more, so the copy that follows can only be due to the longest wait and not to a
    // quiet spell.
    child->IDTB_ReverseClick();
    keeper()->Tick(t);
    keeper()->WaitForWrites();
    EXPECT_TRUE(QFile::exists(keeper()->CopyPathOf(child)));
}

TEST_F(RecoveryKeeperTest, SettingOffWritesNoneAndANormalExitLeavesNone)
{
    start();
    TChild* child = project(3, 2, 2);
    child->IDTB_ReverseClick();
    AppSettings.KeepRecoveryCopies = false;
    // The window is modified and 100 seconds pass, so only the setting can be what holds the copy
    // back.
    tick(0, 100000);
    EXPECT_FALSE(QFile::exists(keeper()->CopyPathOf(child)));

    AppSettings.KeepRecoveryCopies = true;
    // No new change is made here: work left unsaved while the setting was off is picked up once it
    // is on again.
    tick(200000, 300000);
    EXPECT_TRUE(QFile::exists(keeper()->CopyPathOf(child)));
    ASSERT_EQ(filesInFolder().size(), 3); // the copy, its record and our lock

    // The setting is stored in a section of its own.
    SettingsDlg->FormShow();
    EXPECT_TRUE(SettingsDlg->IDCH_KeepRecovery->isChecked());
    SettingsDlg->IDCH_KeepRecovery->setChecked(false);
    SettingsDlg->IDOKClick();
    EXPECT_FALSE(AppSettings.KeepRecoveryCopies);

    child->Modified = false;
    // Stands for the normal exit. The folder must then be empty of the lock as well as of the copy
    // and its record.
    DestroyForms();
    EXPECT_EQ(filesInFolder(), QStringList());
    EXPECT_TRUE(QString::fromUtf8(FileBytes(SettingsFilePath())).contains(
        QStringLiteral("[Recovery]\r\nKeep recovery copies=0")));
    // Puts the forms back, since the code that runs after this test body may still use them.
    CreateForms(places());
}

TEST_F(RecoveryKeeperTest, RecoveredWindowsComeBackModifiedUnderTheirOwnNames)
{
    TChild* saved = project(3, 4, 2);
    script.saveAnswers.push_back(path(QStringLiteral("walk.mzk")));
    MainForm->IDMB_SaveAsClick();
    // Kept to show later that recovery leaves the user's file alone until Save is chosen.
    const QByteArray original = FileBytes(path(QStringLiteral("walk.mzk")));
    saved->IDTB_ReverseClick();
    // A second kind of change besides the order of the frames, so that settings are seen to come
    // back too.
    saved->Interval = 140;
    const QStringList savedOrder = ListNames(saved);
    TChild* untitled = project(2, 4, 2);
    untitled->IDTB_ReverseClick();
    const QStringList untitledOrder = ListNames(untitled);
    const QString untitledName = untitled->projectName();

    // A second view of the keeper's folder, through which the test plays the other instances. The
    // keeper is not started yet, so it finds these copies when it lists.
    mozek::RecoveryFolder folder(recoveryDir().toStdString());
    ASSERT_TRUE(folder.Prepare());
    leaveCopy(folder, saved, 1);
    leaveCopy(folder, untitled, 2);
    // A live instance's copy is not offered.
    const mozek::RecoveryLock live = folder.Lock(::getppid());
    folder.Write(mozek::RecoveryFolder::CopyId(live.Number(), 1), mozek::TakeRecoverySnapshot(*saved, 1));
    for (TChild* c : MainForm->ProjectWindows()) {
        // With the flag cleared, closing asks nothing, and no answer has to be queued.
        c->Modified = false;
        c->CloseWindow();
    }
    QCoreApplication::processEvents();

    script.dialogAnswers.push_back([](QDialog* dialog) {
        auto* dlg = qobject_cast<TRecoveryDlg*>(dialog);
        // Three copies are in the folder; the one under the live lock must be missing from the
        // list.
        EXPECT_EQ(dlg->IDLV_Copies->topLevelItemCount(), 2);
        // Nothing is selected by hand first: a short list opens with its copies already chosen,
        // unlike the long one in the last test.
        dlg->IDPB_Recover->click();
        return true;
    });
    std::thread::id listedOn;
    // Set before Start(), because the listing may be over soon after it.
    keeper()->ListedHook = [&listedOn] { listedOn = std::this_thread::get_id(); };
    keeper()->Start();
    // Listed off the window's thread, and offered once the list is there.
    EXPECT_TRUE(script.dialogsRun.empty());
    keeper()->WaitForOffer();
    // A default id stands for no thread, so this shows that the hook ran at all; the next check
    // shows that it ran on another thread.
    EXPECT_NE(listedOn, std::thread::id());
    EXPECT_NE(listedOn, std::this_thread::get_id());
    ASSERT_EQ(script.dialogsRun.size(), 1u);
    // The window activated last comes first, so the two recovered projects appear in reverse
    // order.
    const QList<TChild*> windows = MainForm->ProjectWindows();
    ASSERT_EQ(windows.size(), 2);
    TChild* w1 = windows[1]; // the first recovered, activated before the second
    TChild* w2 = windows[0];
    EXPECT_EQ(ListNames(w1), savedOrder);
    EXPECT_EQ(w1->Interval, 140);
    EXPECT_EQ(QString::fromStdString(w1->FilePath), path(QStringLiteral("walk.mzk")));
    EXPECT_TRUE(w1->HasFile);
    EXPECT_TRUE(w1->Modified);
    EXPECT_EQ(ListNames(w2), untitledOrder);
    EXPECT_EQ(w2->projectName(), untitledName);
    EXPECT_FALSE(w2->HasFile);
    EXPECT_TRUE(w2->Modified);
    EXPECT_EQ(FileBytes(path(QStringLiteral("walk.mzk"))), original);
    // The windows hold the copies now; the dead instance's lock has gone.
    EXPECT_TRUE(QFile::exists(keeper()->CopyPathOf(w1)));
    EXPECT_TRUE(QFile::exists(keeper()->CopyPathOf(w2)));
    EXPECT_FALSE(QFile::exists(recoveryDir() + QStringLiteral("/%1.lock").arg(dead)));
    // The old copies under the ended process's number are gone, while the windows' own copies,
    // checked above, remain.
    for (uint64_t n : {1, 2})
        EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.CopyPath(mozek::RecoveryFolder::CopyId(dead, n)))));

    // Save writes where the user meant.
    MainForm->SaveChild(w1);
    EXPECT_NE(FileBytes(path(QStringLiteral("walk.mzk"))), original);
}

TEST_F(RecoveryKeeperTest, DamagedCopiesAreReportedAndCanBeDiscardedOrKept)
{
    TChild* child = project(2, 3, 3);
    child->IDTB_ReverseClick();
    mozek::RecoveryFolder folder(recoveryDir().toStdString());
    ASSERT_TRUE(folder.Prepare());
    const std::string good = leaveCopy(folder, child, 1);
    const std::string bad = leaveCopy(folder, child, 2);
    // Cuts only the project copy to 30 bytes. Its record stays whole, so the copy is still listed,
    // with the reading error in the second column.
    QFile::resize(QString::fromStdString(folder.CopyPath(bad)), 30);
    child->Modified = false;
    child->CloseWindow();
    QCoreApplication::processEvents();

    // Recover leaves the damaged copy; Later keeps it for the next start.
    script.dialogAnswers.push_back([](QDialog* dialog) {
        auto* dlg = qobject_cast<TRecoveryDlg*>(dialog);
        EXPECT_EQ(dlg->IDLV_Copies->topLevelItem(1)->text(1),
                  QStringLiteral("Cannot be recovered: Stream read error"));
        dlg->IDLV_Copies->clearSelection();
        dlg->IDLV_Copies->topLevelItem(1)->setSelected(true);
        // With only the damaged copy selected there is nothing to recover. Once the good one is
        // added the button works, takes the good one and leaves the damaged one in the list.
        EXPECT_FALSE(dlg->IDPB_Recover->isEnabled());
        dlg->IDLV_Copies->topLevelItem(0)->setSelected(true);
        dlg->IDPB_Recover->click();
        EXPECT_EQ(dlg->IDLV_Copies->topLevelItemCount(), 1);
        dlg->IDPB_Later->click();
        return false;
    });
    start();
    EXPECT_EQ(MainForm->ProjectWindows().size(), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(folder.CopyPath(bad))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.CopyPath(good))));
    // The recovered window closed unsaved: its copy goes, and the next start
    // offers only the damaged one.
    TChild* recovered = MainForm->ProjectWindows().first();
    // The recovered project is unsaved again, so it has a copy in this instance from the start.
    EXPECT_TRUE(QFile::exists(keeper()->CopyPathOf(recovered)));
    recovered->Modified = false;
    recovered->CloseWindow();
    QCoreApplication::processEvents();
    // This tick notices the closed window and removes its copy; the second start then has only the
    // damaged one to offer.
    keeper()->Tick(0);

    script.dialogAnswers.push_back([](QDialog* dialog) {
        auto* dlg = qobject_cast<TRecoveryDlg*>(dialog);
        EXPECT_EQ(dlg->IDLV_Copies->topLevelItemCount(), 1);
        dlg->IDPB_Discard->click();
        return true;
    });
    // Starting the same keeper again stands for the next start of the program.
    start();
    EXPECT_EQ(script.dialogsRun.size(), 2u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.CopyPath(bad))));
    // The record must go together with the copy it describes.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.RecordPath(bad))));
}

TEST_F(RecoveryKeeperTest, ALinkedFolderKeepsNoCopiesAndSaysSo)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    // A link can only be made where nothing has that name, so the folder goes first and its parent
    // is made sure of.
    QDir(recoveryDir()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("state"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), recoveryDir()));
    script.messages.clear();
    start();
    TChild* child = project(3, 2, 2);
    child->IDTB_ReverseClick();
    tick(0, 100000);
    // A second round with the work still unsaved: the single message expected below shows that the
    // complaint is not repeated.
    tick(200000, 300000);
    EXPECT_EQ(script.messageTexts(),
              QStringList{QStringLiteral("Unsaved work is not kept for recovery: %1 is a symbolic link.").arg(recoveryDir())});
    // Nothing may have been written through the link into the folder it points to.
    EXPECT_TRUE(QDir(path(QStringLiteral("elsewhere"))).isEmpty());
    child->Modified = false;
}

TEST_F(RecoveryKeeperTest, LongNamesAndPathsAreShownWhole)
{
    // The name has 303 characters and the path 410, far more than a column would show by default.
    const std::string name = std::string(300, 'n') + "end", file = "/" + std::string(400, 'p') + "/walk.mzk";
    // Built directly from two entries, one readable and one with an error text, so no keeper or
    // folder takes part.
    TRecoveryDlg dlg({{"1-1", {name, file, 1765850000}, ""}, {"1-2", {name, "", 1}, "Stream read error"}}, MainForm);
    dlg.show();
    QCoreApplication::processEvents();
    const QFontMetrics metrics(dlg.IDLV_Copies->font());
    EXPECT_EQ(dlg.IDLV_Copies->textElideMode(), Qt::ElideNone);
    for (int row : {0, 1}) {
        const QTreeWidgetItem* line = dlg.IDLV_Copies->topLevelItem(row);
        EXPECT_EQ(line->text(0), QString::fromStdString(name));
        for (int column : {0, 1}) {
            // Marks a failure with row and column in one number: 11 is the second column of the
            // second row.
            SCOPED_TRACE(row * 10 + column);
            EXPECT_EQ(line->toolTip(column), line->text(column));
            EXPECT_GE(dlg.IDLV_Copies->columnWidth(column), metrics.horizontalAdvance(line->text(column)));
        }
    }
    // A readable copy shows its file in the second column, where a damaged one shows the reason.
    EXPECT_EQ(dlg.IDLV_Copies->topLevelItem(0)->text(1), QString::fromStdString(file));
}

// More than a screenful of copies: none is chosen at first, recovering that
// many asks first, and the windows open with progress, whose Cancel keeps the
// copies not yet opened for the next start.
TEST_F(RecoveryKeeperTest, ManyCopiesAreChosenFirstAndOpenWithProgressAndCancel)
{
    TChild* child = project(2, 3, 3);
    child->IDTB_ReverseClick();
    mozek::RecoveryFolder folder(recoveryDir().toStdString());
    ASSERT_TRUE(folder.Prepare());
    // Derived from the dialog's own limit, so the list stays longer than a screenful if that limit
    // changes.
    const int count = int(TRecoveryDlg::ScreenfulOfCopies) + 5;
    for (int n = 1; n <= count; ++n)
        leaveCopy(folder, child, uint64_t(n));
    child->Modified = false;
    child->CloseWindow();
    QCoreApplication::processEvents();

    constexpr int CancelAt = 3;
    // Used in this order: the first click on Recover is refused, the second accepted.
    script.confirmAnswers = {Prompts::No, Prompts::Yes};
    script.dialogAnswers.push_back([&](QDialog* dialog) {
        auto* dlg = qobject_cast<TRecoveryDlg*>(dialog);
        EXPECT_EQ(dlg->IDLV_Copies->topLevelItemCount(), count);
        EXPECT_TRUE(dlg->IDLV_Copies->selectedItems().isEmpty());
        EXPECT_FALSE(dlg->IDPB_Recover->isEnabled());
        dlg->IDLV_Copies->selectAll();
        // No: nothing is decided.
        dlg->IDPB_Recover->click();
        EXPECT_EQ(dlg->IDLV_Copies->topLevelItemCount(), count);
        auto* progress = MainForm->findChild<TProgressDlg*>(QStringLiteral("RecoveryProgress"));
        // Not an ASSERT, since that returns without a value and this lambda must return a bool;
        // hence the test for null before connecting.
        EXPECT_NE(progress, nullptr);
        if (progress)
            QObject::connect(progress, &TProgressDlg::stepped, progress, [progress](int done) {
                // The cancel comes from inside the third step, so three windows are open and the
                // remaining copies are untouched.
                if (done == CancelAt)
                    progress->CancelButton->click();
            });
        dlg->IDPB_Recover->click();
        return true;
    });
    start();
    // The same question twice, once for each click, with the full count in it.
    EXPECT_EQ(script.confirmTexts,
              QStringList(2, QStringLiteral("Recover %1 projects, each in a window of its own?").arg(count)));
    EXPECT_EQ(MainForm->ProjectWindows().size(), CancelAt);
    // The others are offered again at the next start.
    int left = 0;
    // Counts the copies still under the ended process's number; together with the opened windows
    // they must add up to `count`.
    for (int n = 1; n <= count; ++n)
        left += QFile::exists(QString::fromStdString(folder.CopyPath(mozek::RecoveryFolder::CopyId(dead, uint64_t(n)))));
    EXPECT_EQ(left, count - CancelAt);
    EXPECT_FALSE(MainForm->findChild<TProgressDlg*>(QStringLiteral("RecoveryProgress")));
}
