// Long work shows the progress window, and its Cancel leaves the files and the
// project as they were.
#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "Progress.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>

#include <functional>
#include <vector>

namespace {

// Presses Cancel in the first progress window that shows, however deep in the
// work that is.
class CancelWhenShown {
public:
    CancelWhenShown()
    {
        // A zero interval fires as soon as the event loop runs with nothing else waiting. The work
        // itself must therefore let events through, or the press would never happen.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Looked up afresh at every timeout, so it does not matter when the window is made or
            // shown.
            for (TProgressDlg* dlg : MainForm->findChildren<TProgressDlg*>())
                if (dlg->isVisible()) {
                    // Stopped before the click, so that events handled during the click cannot
                    // lead to a second press.
                    timer_.stop();
                    dlg->CancelButton->click();
                    ++pressed;
                }
        });
        timer_.start();
    }
    int pressed = 0;

private:
    // Goes away with the object, which also ends the calls that use its this pointer.
    QTimer timer_;
};

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT leaves this helper but not the test that called it. It also requires a
    // function that returns void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

using ProgressTest = AppTest;

TEST_F(ProgressTest, WindowHasTheTitleAWholeLabelTheCountAndCancel)
{
    ProgressDlg->Start(5, QStringLiteral("Exporting... Please wait!"));
    ProgressDlg->StepIt();
    ProgressDlg->StepIt();
    EXPECT_EQ(ProgressDlg->windowTitle(), AppTitle);
    EXPECT_EQ(ProgressDlg->CountLabel->text(), QStringLiteral("2 of 5 frames"));
    EXPECT_EQ(ProgressDlg->ProgressBar->value(), 2);
    for (QLabel* label : {ProgressDlg->Label1, ProgressDlg->CountLabel}) {
        // A label narrower than its size hint would cut off its text.
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        EXPECT_TRUE(ProgressDlg->rect().contains(label->geometry())) << label->text().toStdString();
    }
    ASSERT_TRUE(ProgressDlg->CancelButton->isVisible());
    ProgressDlg->CancelButton->click();
    // The click itself throws nothing. The work learns of the cancel at its next step, as an
    // exception that unwinds it.
    EXPECT_THROW(ProgressDlg->StepIt(), WorkCancelled);
    ProgressDlg->Finish();
    EXPECT_FALSE(ProgressDlg->isVisible());
    ProgressDlg->Start(2);
    EXPECT_NO_THROW(ProgressDlg->StepIt()) << "a new start forgets the last Cancel";
    ProgressDlg->Finish();
}

TEST_F(ProgressTest, CancelLeavesEveryFileAndTheProjectAsTheyWere)
{
    struct Case {
        const char* what;
        // The sheet's name serves two cases, which is why the loop removes these files at the end
        // of each round.
        QStringList existing; // files there before, which must stay as they are
        // May be empty; the loop tests it before the call.
        std::function<void(TChild*)> prepare;
        std::function<void()> run;
    };
    const QString walk = path(QStringLiteral("walk.mzk")), other = path(QStringLiteral("other.mzk"));
    const QString sheet = path(QStringLiteral("sheet.png")), data = path(QStringLiteral("sheet.json"));
    const QString gif = path(QStringLiteral("walk.gif"));
    const Case cases[] = {
        {"add", {}, {},
         [&] {
             QStringList files;
             for (int i = 0; i < 4; ++i)
                 files << writeFrame(QStringLiteral("new%1.bmp").arg(i), 8, 6, uint32_t(50 + i));
             script.openAnswers = {files};
             MainForm->IDTB_Add->trigger();
         }},
        {"save", {walk},
         [&](TChild* c) {
             c->SetProjectPath(walk.toStdString());
             c->Modified = true;
         },
         [&] { MainForm->IDMB_Save->trigger(); }},
        {"save as", {other}, {},
         [&] {
             script.saveAnswers = {other};
             MainForm->IDMB_SaveAs->trigger();
         }},
        {"export", {sheet}, {},
         [&] {
             script.saveAnswers = {sheet};
             MainForm->IDMB_Export->trigger();
         }},
        {"export with frame data", {sheet, data}, {},
         [&] {
             script.dialogAnswers = {[](QDialog*) { return true; }};
             script.saveAnswers = {sheet};
             MainForm->IDMB_ExportData->trigger();
         }},
        {"export animation", {gif}, {},
         [&] {
             script.dialogAnswers = {[](QDialog*) { return true; }};
             script.saveAnswers = {gif};
             MainForm->IDMB_ExportAnimation->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TChild* child = project(4, 8, 6);
        // A selection in the middle of the list, so that a cancel which reset or moved it would be
        // noticed.
        child->Frames.SelectLines(1, 2, true);
        if (c.prepare)
            c.prepare(child);
        MainForm->UpdateMenuItems();
        // The content includes the file's own path, so files exchanged for each other would show
        // as well as changed ones.
        for (const QString& file : c.existing)
            WriteBytes(file, QByteArray("kept as it was: ") + file.toUtf8());
        // Hidden files are listed too, so a temporary file left behind is not missed. The names
        // starting with "new" are the add case's own input, written after the first listing, and
        // must not count as leftovers.
        auto files = [this] {
            QStringList list = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
            list.removeIf([](const QString& f) { return f.startsWith(QLatin1String("new")); });
            return list;
        };
        // The state is recorded after the preparation, which may itself change the path and the
        // modified flag.
        const QStringList filesBefore = files();
        const QStringList names = ListNames(child);
        const std::string filePath = child->FilePath;
        const mozek::Bitmap sheetImage = child->Sheet;
        const int steps = child->UndoStack->count();
        const bool modified = child->Modified;

        // Must exist before the work starts, since the window may come and go within the call
        // below.
        CancelWhenShown cancel;
        c.run();
        // Work may still be going on after the command returns, so the files are compared once it
        // has ended.
        ASSERT_TRUE(WaitForJobs());

        // Without this count, work that finished without showing the window could be mistaken for
        // work that was cancelled.
        EXPECT_EQ(cancel.pressed, 1) << "the progress window showed";
        EXPECT_FALSE(ProgressDlg->isVisible());
        EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
        for (const QString& file : c.existing)
            EXPECT_EQ(FileBytes(file), QByteArray("kept as it was: ") + file.toUtf8());
        EXPECT_EQ(files(), filesBefore) << "no file left behind";
        EXPECT_EQ(ListNames(child), names);
        EXPECT_EQ(child->FrameCount, 4);
        EXPECT_TRUE(child->Frames.Selected(1) && child->Frames.Selected(2) && !child->Frames.Selected(0));
        EXPECT_EQ(child->FilePath, filePath);
        EXPECT_EQ(child->Modified, modified);
        EXPECT_TRUE(child->Sheet == sheetImage);
        EXPECT_EQ(child->UndoStack->count(), steps) << "nothing to undo";
        for (const QString& file : c.existing)
            QFile::remove(file);
        // The window is closed as unmodified, and the events are processed so that the next case
        // starts without it.
        child->Modified = false;
        child->CloseWindow();
        QApplication::processEvents();
    }
}
