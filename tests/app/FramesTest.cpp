/*
 * Drives frames into project windows through the Add dialog, drops and direct calls, then exports
 * the sheet to a bitmap file. Each test writes small bitmaps to disk with writeFrame, triggers a
 * command, and compares the window's counters, list names and sheet pixels with framePixels of the
 * same size and number. Dialogs are answered from the script, so an answer has to be queued before
 * the command that opens the dialog; with none queued the dialog counts as cancelled. Settings and
 * message boxes are checked through AppSettings and script.messages.
 */
#include "Childwin.h"
#include "Forms.h"
#include "image/BmpCodec.h"
#include "Main.h"
#include "platform/FileIO.h"
#include "Progress.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QFile>
#include <QStatusBar>
#include <QListView>
#include <QMimeData>
#include <QUrl>

#include <functional>

namespace {

// What the window receives for files dropped in this order.
QStringList Dropped(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    // A web address among the files must not come out as a path. Index 1 needs at least one path
    // in the list: with one file the address goes to the end, with three it lands between the
    // first and the second.
    urls.insert(1, QUrl(QStringLiteral("https://example.invalid/not-a-file")));
    QMimeData mime;
    mime.setUrls(urls);
    // The event keeps a bare pointer to the mime data, so mime has to outlive it; the paths are
    // returned by value.
    const QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    return DroppedPathsLastFirst(&event);
}
} // namespace

using FramesTest = AppTest;

TEST_F(FramesTest, AddingThreeFilesToAnEmptyProject)
{
    TChild* child = newProject();
    script.openAnswers = {{writeFrame("a.bmp", 32, 24, 1), writeFrame("b.bmp", 32, 24, 2),
                           writeFrame("c.bmp", 32, 24, 3)}};
    // A directory unlike the test's own tells the two uses apart: the dialog opens in the old
    // value, and the setting then takes the directory of the chosen files.
    AppSettings.AddDirectory = "/nowhere/";
    MainForm->IDTB_AddClick();
    ASSERT_EQ(script.openRequests.size(), 1u);
    EXPECT_EQ(script.openRequests[0].title, QStringLiteral("Add Bitmaps"));
    EXPECT_EQ(script.openRequests[0].directory, QStringLiteral("/nowhere/"));
    EXPECT_EQ(QString::fromStdString(AppSettings.AddDirectory), dir.path() + QLatin1Char('/'));

    EXPECT_EQ(child->FrameCount, 3);
    EXPECT_EQ(child->FrameWidth, 32);
    EXPECT_EQ(child->FrameHeight, 24);
    EXPECT_TRUE(child->Modified);
    // Three frames of 32 pixels side by side make 96, so the third frame starts at x = 64, where
    // its first pixel is looked for below.
    EXPECT_EQ(child->Sheet.width(), 96);
    EXPECT_EQ(child->Sheet.height(), 24);
    EXPECT_EQ(child->Sheet.pixel(64, 0), framePixels(32, 24, 3).pixel(0, 0));
    EXPECT_EQ(ListNames(child), QStringList({"a", "b", "c"}));
    EXPECT_FALSE(ProgressDlg->isVisible());
    EXPECT_EQ(MainForm->StatusPanels[2]->text(), QStringLiteral("Nr of bitmaps: 3"));
    EXPECT_TRUE(MainForm->IDTB_Animate->isEnabled());
    EXPECT_TRUE(child->IDTB_Sort->isEnabled());

    EXPECT_TRUE(MainForm->statusBar()->currentMessage().isEmpty()) << "frames of one size need no word";

    // Later files of another size keep the project's frame size.
    script.openAnswers = {{writeFrame("big.bmp", 40, 40, 4)}};
    MainForm->IDTB_AddClick();
    EXPECT_EQ(child->FrameCount, 4);
    EXPECT_EQ(child->FrameWidth, 32);
    EXPECT_EQ(child->FrameHeight, 24);

    // A cancelled dialog changes nothing.
    const auto dirBefore = AppSettings.AddDirectory;
    // No answer is left for this click, which makes it the cancelled one; the made-up directory
    // would be replaced if files had been chosen.
    AppSettings.AddDirectory = "/kept/";
    MainForm->IDTB_AddClick();
    EXPECT_EQ(AppSettings.AddDirectory, "/kept/");
    EXPECT_EQ(child->FrameCount, 4);
}

TEST_F(FramesTest, AFrameOfAnotherSizeIsDrawnAsEverAndTheStatusBarSaysWhy)
{
    // Sorting could move walk_07 away from index 2, which the checks after the loop read.
    AppSettings.AutomaticSort = false;
    TChild* child = newProject();
    struct Case {
        const char* what;
        std::function<void()> add;
        QString said;
    };
    // The cases share one project and must run in this order: the first sets 44 x 44, and the
    // others are measured against it. In the last, the drop arrives last first, so wide.bmp is met
    // first and named, while tall.bmp is the "1 more".
    const Case cases[] = {
        {"the first frames set the size", [&] { child->AddFrameFiles({writeFrame("walk_01.bmp", 44, 44, 1)}); },
         QString()},
        {"one of another size, added",
         [&] {
             script.openAnswers = {{writeFrame("walk_02.bmp", 44, 44, 2), writeFrame("walk_07.bmp", 64, 64, 7)}};
             MainForm->IDTB_AddClick();
         },
         QStringLiteral("walk_07.bmp is 64 x 64, not 44 x 44 like the first frame: it is drawn at its own size "
                        "from its cell's corner (frames of many sizes belong in an atlas window)")},
        {"several, dropped",
         [&] { child->FilesDropped(Dropped({writeFrame("tall.bmp", 44, 50, 3), writeFrame("wide.bmp", 50, 44, 4)})); },
         QStringLiteral("wide.bmp (50 x 44) and 1 more are not 44 x 44 like the first frame: they are drawn at "
                        "their own sizes from their cells' corners (frames of many sizes belong in an atlas window)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a message left by the previous case could pass for the current one's.
        MainForm->statusBar()->clearMessage();
        c.add();
        EXPECT_EQ(MainForm->statusBar()->currentMessage(), c.said);
    }
    EXPECT_EQ(child->FrameCount, 5);
    EXPECT_EQ(child->FrameWidth, 44);
    // Drawn as the program always drew it: at its own size from its cell's corner.
    const mozek::Bitmap big = framePixels(64, 64, 7);
    ASSERT_EQ(ListNames(child).indexOf(QStringLiteral("walk_07")), 2);
    const mozek::Rect cell = child->Frames[2]->CellRect;
    // The expected rectangle borrows the cell's own corner, so what is tested is its size: 64 x
    // 64, although the project's frames are 44 x 44.
    EXPECT_EQ(cell, (mozek::Rect{cell.Left, cell.Top, cell.Left + 64, cell.Top + 64}));
    EXPECT_EQ(child->Sheet.pixel(cell.Left, cell.Top), big.pixel(0, 0));
    // A second point shows that the picture was not scaled down to 44 x 44. It lies within the
    // cell, clear of the part that reaches past it.
    EXPECT_EQ(child->Sheet.pixel(cell.Left + 20, cell.Top + 30), big.pixel(20, 30));
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(FramesTest, AutomaticSortDecidesWhereFramesGo)
{
    for (bool sorted : {true, false}) {
        SCOPED_TRACE(sorted);
        AppSettings.AutomaticSort = sorted;
        TChild* child = newProject();
        child->AddFrameFiles({writeFrame("b.bmp", 8, 8, 2)});
        child->AddFrameFiles({writeFrame("a.bmp", 8, 8, 1)});
        EXPECT_EQ(ListNames(child), sorted ? QStringList({"a", "b"}) : QStringList({"b", "a"}));
        // The sheet follows the order of the list: its first pixel comes from a.bmp (number 1)
        // when sorted, and from b.bmp (number 2), added first, when not.
        EXPECT_EQ(child->Sheet.pixel(0, 0), framePixels(8, 8, sorted ? 1 : 2).pixel(0, 0));
    }
}

TEST_F(FramesTest, ADamagedFileStopsTheLoadButKeepsWhatWasRead)
{
    TChild* child = newProject();
    QFile bad(path(QStringLiteral("bad.bmp")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The text starts with a bitmap file's "BM" signature, but no valid header follows.
    bad.write("BM this is not a bitmap at all");
    bad.close();
    script.openAnswers = {{writeFrame("one.bmp", 16, 12, 1), path(QStringLiteral("bad.bmp")),
                           writeFrame("three.bmp", 16, 12, 3)}};
    MainForm->IDMB_Add->trigger();

    // Of the three chosen files the first stays, the second stops the load, and the third, though
    // valid, is not added.
    EXPECT_EQ(child->FrameCount, 1);
    EXPECT_EQ(child->IDLB_Bitmaps->model()->rowCount(), 1);
    EXPECT_EQ(child->FrameWidth, 16);
    EXPECT_EQ(child->FrameHeight, 12);
    EXPECT_TRUE(child->Modified);
    EXPECT_EQ(child->Sheet.width(), 16);
    EXPECT_FALSE(ProgressDlg->isVisible());
    EXPECT_EQ(script.messageTexts(),
              QStringList{QStringLiteral("Cannot open file %1: Bitmap image is not valid.").arg(path("bad.bmp"))});
    EXPECT_EQ(script.messages[0].title, AppTitle);

    // A missing file names itself.
    script.messages.clear();
    const QString missing = path(QStringLiteral("gone.bmp"));
    child->FilesDropped(Dropped({missing}));
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Cannot open file %1.").arg(missing)});
    EXPECT_EQ(child->FrameCount, 1);
}

TEST_F(FramesTest, FilesDroppedOnAProjectArriveLastFirst)
{
    TChild* child = newProject();
    child->FilesDropped(
        Dropped({writeFrame("a.bmp", 8, 8, 1), writeFrame("b.bmp", 8, 8, 2), writeFrame("c.bmp", 8, 8, 3)}));
    EXPECT_EQ(ListNames(child), QStringList({"c", "b", "a"}));
    EXPECT_EQ(child->FrameCount, 3);
    EXPECT_TRUE(child->Modified);
}

TEST_F(FramesTest, NewWithAutomaticLoadOpensTheAddDialog)
{
    AppSettings.AutomaticLoadOnNew = true;
    script.openAnswers = {{writeFrame("x.bmp", 8, 8, 1)}};
    MainForm->IDMB_NewClick();
    ASSERT_EQ(script.openRequests.size(), 1u);
    ASSERT_TRUE(MainForm->CurrentChild);
    EXPECT_EQ(MainForm->CurrentChild->FrameCount, 1);
    // Adding frames gives the project no file, unlike an import, which names one after the bitmap.
    EXPECT_FALSE(MainForm->CurrentChild->HasFile);
    EXPECT_FALSE(MainForm->IDTB_Add->isChecked()) << "the Add button springs back";

    // Cancelled, the new window stays empty.
    MainForm->IDMB_NewClick();
    EXPECT_EQ(MainForm->CurrentChild->FrameCount, 0);
    EXPECT_EQ(MainForm->ProjectWindows().size(), 2);
}

TEST_F(FramesTest, ExportCommand)
{
    TChild* child = newProject();
    child->AddFrameFiles({writeFrame("a.bmp", 10, 6, 1), writeFrame("b.bmp", 10, 6, 2)});
    // A border of 1 takes a pixel off each side of a frame on export: two frames of 10 x 6 become
    // two of 8 x 4, so the file is 16 x 4. Its pixel (8, 0) opens the second frame and is that
    // frame's own (1, 1).
    child->BorderWidth = 1;
    child->ProjectName = "walk";
    AppSettings.ExportDirectory = "/start/";

    // A name whose extension is not exactly ".bmp" is refused; nothing changes.
    script.saveAnswers = {path(QStringLiteral("walk.BMP"))};
    MainForm->IDMB_ExportClick();
    ASSERT_EQ(script.saveRequests.size(), 1u);
    EXPECT_EQ(script.saveRequests[0].title, QStringLiteral("Export Image"));
    EXPECT_EQ(script.saveRequests[0].fileName, QStringLiteral("walk.bmp"));
    EXPECT_EQ(script.saveRequests[0].directory, QStringLiteral("/start/"));
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Unknown file extension.")});
    EXPECT_EQ(script.messages[0].title, QStringLiteral("Error"));
    // The refusal comes before the directory is remembered and before a file is written.
    EXPECT_EQ(AppSettings.ExportDirectory, "/start/");
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("walk.BMP"))));

    script.saveAnswers = {path(QStringLiteral("walk.bmp"))};
    MainForm->IDMB_ExportClick();
    EXPECT_EQ(QString::fromStdString(AppSettings.ExportDirectory), dir.path() + QLatin1Char('/'));
    const mozek::Bitmap sheet = mozek::ReadBmpFile(path(QStringLiteral("walk.bmp")).toStdString());
    EXPECT_EQ(sheet.width(), 16);
    EXPECT_EQ(sheet.height(), 4);
    EXPECT_EQ(sheet.pixel(8, 0), framePixels(10, 6, 2).pixel(1, 1));
    // The cropping is confined to the file: the window keeps its view mode and its sheet of 2 x 10
    // pixels across.
    EXPECT_EQ(child->ViewMode, mozek::UnCropped);
    EXPECT_EQ(child->Sheet.width(), 20);
}
