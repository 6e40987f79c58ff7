/*
 * Takes a tiled bitmap through the Import command: choosing the file, adjusting the grid in the
 * panel, then OK, Cancel or a refused value, and the first save afterwards. A test calls import(),
 * which queues the file as the dialog's answer and returns the current window, then works the
 * panel's fields and buttons. The grid is kept in an outline mask apart from the sheet, so most
 * checks compare shown(), what the window displays, with withGrid(), the same picture with a grid
 * drawn from the applied values. Closed windows are deleted later, so ProcessDeletes has to run
 * before a test can find one gone.
 */
#include "Childwin.h"
#include "Forms.h"
#include "image/BmpCodec.h"
#include "ImportPanel.h"
#include "Main.h"
#include "SheetView.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

// Deferred deletions have to be sent by name, because processEvents alone does not carry them out
// when no event loop is running. The second call handles what the deletions leave behind.
void ProcessDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // Qt drops the filter when the counter is destroyed, so a counter on the stack may go before
    // its widget.
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on, so the widget still paints.
        return false;
    }
};

} // namespace

class ImportTest : public AppTest {
protected:
    // walk.bmp: 256 x 96, every pixel different.
    void SetUp() override
    {
        // The base fixture comes first, because path() below relies on it for the test's
        // directory.
        AppTest::SetUp();
        picture = framePixels(256, 96, 5);
        walk = path(QStringLiteral("walk.bmp"));
        mozek::WriteBmpFile(walk.toStdString(), picture);
    }
    // The Import command with `file` chosen in its dialog.
    TChild* import(const QString& file)
    {
        // The dialog opens and closes inside trigger(), so its answer must be waiting. If the file
        // cannot be read, the returned window is about to be deleted; such callers hold it in a
        // QPointer.
        script.openAnswers = {{file}};
        MainForm->IDMI_Import->trigger();
        return MainForm->CurrentChild;
    }
    static TImportPanel& panel(TChild* child) { return *child->ImportPanel; }
    // The picture with the grid of the child's Import values on it.
    mozek::Bitmap withGrid(TChild* child) const
    {
        // The grid is drawn from ImportArea(), the values last applied, and not from the texts in
        // the fields. A text that was typed but not set therefore makes no difference here.
        mozek::OutlineMask grid;
        grid.reset(picture.width(), picture.height());
        mozek::DrawTileGrid(grid, child->ImportArea());
        return grid.invertedOnto(picture);
    }
    // The sheet as the view shows it, its outlines' dark pixels inverted.
    static mozek::Bitmap shown(TChild* child) { return child->Outlines.invertedOnto(child->Sheet); }
    // Types text into a field and leaves it for another control of the panel.
    static void leave(QLineEdit* field, const QString& text, QWidget* to)
    {
        // The field must hold the focus first, since its check runs when the focus leaves it, and
        // setText alone does not set that off.
        field->setFocus(Qt::MouseFocusReason);
        field->setText(text);
        to->setFocus(Qt::TabFocusReason);
    }
    bool focusWorks(TChild* child)
    {
        // A widget gets the focus only in an active window, which some platforms do not grant;
        // tests that depend on it are skipped then. On success the focus is left in the No in row
        // field.
        QApplication::setActiveWindow(MainForm);
        panel(child).IDED_NoInRow->setFocus(Qt::OtherFocusReason);
        return QApplication::focusWidget() == panel(child).IDED_NoInRow;
    }
    mozek::Bitmap tile(int i, int w, int h, int perRow) const
    {
        // Tiles count along the rows from 0. With 8 to a row, tile 13 of 32 x 32 is in column 5 of
        // row 1, so it is cut from (160, 32).
        mozek::Bitmap t(w, h);
        t.copyRect(mozek::Rect{0, 0, w, h}, picture, mozek::RectWH(i % perRow * w, i / perRow * h, w, h));
        return t;
    }

    mozek::Bitmap picture;
    QString walk;
};

TEST_F(ImportTest, WalkCycleOfEightByThreeBecomesTwentyFourFrames)
{
    AppSettings.ImportDirectory = "/imports/";
    TChild* child = import(walk);
    ASSERT_TRUE(child);
    ASSERT_EQ(script.openRequests.size(), 1u);
    const FileDialogRequest& asked = script.openRequests[0];
    EXPECT_EQ(asked.title, QStringLiteral("Import tiled bitmap"));
    EXPECT_EQ(asked.filter.section(QStringLiteral(";;"), 0, 0), QStringLiteral("Images (*.png *.bmp)"));
    EXPECT_EQ(asked.defaultSuffix, QStringLiteral("bmp"));
    EXPECT_EQ(asked.directory, QStringLiteral("/imports/"));
    EXPECT_EQ(QString::fromStdString(AppSettings.ImportDirectory), dir.path() + QLatin1Char('/'));

    // Import mode: the panel instead of the list, named after the file.
    EXPECT_TRUE(child->Importing);
    EXPECT_TRUE(child->ImportPanel->isVisible());
    EXPECT_FALSE(child->RightPanel->isVisible());
    EXPECT_EQ(child->ImportPanel->width(), 194);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("walk"));
    // The project file is named after the bitmap, with its extension changed, and HasFile is set
    // although nothing has been written there yet.
    EXPECT_EQ(QString::fromStdString(child->FilePath), path(QStringLiteral("walk.mzk")));
    EXPECT_TRUE(child->HasFile);
    EXPECT_EQ(panel(child).IDED_Width->text(), QStringLiteral("256"));
    EXPECT_EQ(panel(child).IDED_Height->text(), QStringLiteral("96"));
    // 8 by 3 over 256 x 96 gives tiles of 32 x 32, the frame size expected after OK.
    EXPECT_EQ(panel(child).IDED_NoInRow->text(), QStringLiteral("8"));
    EXPECT_EQ(panel(child).IDED_NoOfRows->text(), QStringLiteral("3"));
    EXPECT_TRUE(child->ImportGridDrawn);
    EXPECT_EQ(child->ImportArea(), (mozek::ImportGrid{0, 0, 256, 96, 8, 3}));
    EXPECT_TRUE(shown(child) == withGrid(child));
    // Guards the check above, which would also hold if both sides had no grid at all.
    EXPECT_FALSE(shown(child) == picture);
    // The panel is laid out beside the view, not over it.
    QCoreApplication::processEvents();
    const QRect view = child->IDSP_Splitter->geometry();
    const QRect side = child->ImportPanel->geometry();
    EXPECT_LT(view.right(), side.left());
    // QRect::right() is the last column inside the rectangle, hence the 1 taken off the width.
    EXPECT_EQ(side.right(), child->width() - 1);

    // The main window leaves the importing window's name out and offers no
    // command that would treat it as a project.
    EXPECT_EQ(MainForm->StatusPanels[0]->text(), QString());
    EXPECT_EQ(MainForm->StatusPanels[1]->text(), QString());
    for (QAction* a : {MainForm->IDMB_Add, MainForm->IDTB_Add, MainForm->IDMB_SaveAs, MainForm->IDMB_Export,
                       MainForm->IDMI_Toolbox, MainForm->IDTB_Toolbox, MainForm->IDMB_Save})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();

    panel(child).IDED_ImportOK->click();
    EXPECT_TRUE(script.messages.empty());
    EXPECT_FALSE(child->Importing);
    EXPECT_TRUE(child->Modified);
    EXPECT_FALSE(child->ImportPanel->isVisible());
    EXPECT_TRUE(child->RightPanel->isVisible());
    EXPECT_EQ(child->FrameCount, 24);
    EXPECT_EQ(child->FrameWidth, 32);
    EXPECT_EQ(child->FrameHeight, 32);
    EXPECT_EQ(child->NoOfRows, 3);
    QStringList names;
    // Frames are named by the bitmap's base name and their tile number padded to three digits,
    // from walk-000 to walk-023.
    for (int i = 0; i < 24; ++i)
        names << QStringLiteral("walk-%1").arg(i, 3, 10, QLatin1Char('0'));
    EXPECT_EQ(ListNames(child), names);
    // The cast compares the frames as plain bitmaps, by size and pixels.
    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE(static_cast<const mozek::Bitmap&>(*child->Frames[size_t(i)]) == tile(i, 32, 32, 8)) << i;

    // The sheet comes out as the toolbox lays it: 7 to a row.
    EXPECT_EQ(ToolBox->ActiveChild, child);
    // 24 frames at 7 to a row fill three rows and put 3 frames in a fourth, so the sheet is 224 x
    // 128. Its pixel (223, 32) is the top right one of the last frame in the second row, which is
    // frame 7 + 6 = 13.
    EXPECT_EQ(child->NoInRow, 7);
    EXPECT_EQ(child->Sheet.width(), 7 * 32);
    EXPECT_EQ(child->Sheet.height(), 4 * 32);
    EXPECT_EQ(child->Sheet.pixel(7 * 32 - 1, 32), tile(13, 32, 32, 8).pixel(31, 0));
    EXPECT_EQ(MainForm->StatusPanels[0]->text(), QStringLiteral("Modified"));
    EXPECT_EQ(MainForm->StatusPanels[1]->text(), QStringLiteral("walk"));
    EXPECT_EQ(MainForm->StatusPanels[2]->text(), QStringLiteral("Nr of bitmaps: 24"));
    EXPECT_TRUE(MainForm->IDMB_Add->isEnabled());
    EXPECT_TRUE(MainForm->IDMI_Toolbox->isEnabled());
    EXPECT_TRUE(child->IDTB_Sort->isEnabled());
}

TEST_F(ImportTest, SetRoundsTheAreaToWholeTilesAndRepaintsOnce)
{
    TChild* child = import(walk);
    PaintCounter counter(child->Image);
    // Paints still due from opening the window are let through before the count starts at 0.
    QCoreApplication::processEvents();
    counter.paints = 0;

    // 250 over 8 tiles is 31 whole pixels each, and 8 x 31 = 248.
    panel(child).IDED_Width->setText(QStringLiteral("250"));
    panel(child).IDPB_SetImportValues->click();
    EXPECT_EQ(panel(child).IDED_Width->text(), QStringLiteral("248"));
    EXPECT_EQ(child->ImportWidth, 248);
    EXPECT_TRUE(shown(child) == withGrid(child));
    QCoreApplication::processEvents();
    // The new text, the rounding and the new grid must end in a single paint.
    EXPECT_EQ(counter.paints, 1);

    // Enter in a field checks it and sets, as leaving it does.
    panel(child).IDED_NoInRow->setText(QStringLiteral("4"));
    QTest::keyClick(panel(child).IDED_NoInRow, Qt::Key_Return);
    EXPECT_EQ(child->ImportNoInRow, 4);
    EXPECT_TRUE(shown(child) == withGrid(child));
    QCoreApplication::processEvents();
    // The counter was not reset, so Enter has added one paint. 248 divides evenly by 4, and the
    // area keeps its width.
    EXPECT_EQ(counter.paints, 2);
}

TEST_F(ImportTest, NoFramesCutsTheFirstTilesAndIsKeptToTheGrid)
{
    TChild* child = import(walk);
    TImportPanel& p = panel(child);
    EXPECT_FALSE(p.IDED_ImportNoOfFrames->isEnabled());
    // The box starts checked, with the count left to the program; this click unchecks it and opens
    // the field.
    p.IDCH_ImportLetMozekCalculate->click();
    EXPECT_TRUE(p.IDED_ImportNoOfFrames->isEnabled());

    // The grid has 8 x 3 = 24 tiles, so 30 is brought down to 24.
    p.IDED_ImportNoOfFrames->setText(QStringLiteral("30"));
    QTest::keyClick(p.IDED_ImportNoOfFrames, Qt::Key_Return);
    EXPECT_EQ(p.IDED_ImportNoOfFrames->text(), QStringLiteral("24"));

    p.IDED_ImportNoOfFrames->setText(QStringLiteral("5"));
    // OK is pressed with 5 just typed and neither Enter nor Set used, so it has to read the field
    // itself.
    p.IDED_ImportOK->click();
    ASSERT_EQ(child->FrameCount, 5);
    EXPECT_EQ(ListNames(child), QStringList({"walk-000", "walk-001", "walk-002", "walk-003", "walk-004"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(static_cast<const mozek::Bitmap&>(*child->Frames[size_t(i)]) == tile(i, 32, 32, 8)) << i;
}

TEST_F(ImportTest, LeavingAFieldKeepsTheAreaInsideTheImage)
{
    TChild* child = import(walk);
    if (!focusWorks(child))
        GTEST_SKIP() << "the platform gives the window no focus";
    TImportPanel& p = panel(child);

    // X is 0, so the width may be at most the image's 256.
    leave(p.IDED_Width, QStringLiteral("300"), p.IDED_X);
    EXPECT_EQ(p.IDED_Width->text(), QStringLiteral("256"));
    EXPECT_EQ(child->ImportWidth, 256);

    // This width is only typed so far, yet X is checked against it: 200 is brought back to 256 -
    // 100 = 156. Set then rounds the width to 8 x 12 = 96 and leaves X where it is.
    p.IDED_Width->setText(QStringLiteral("100"));
    leave(p.IDED_X, QStringLiteral("200"), p.IDED_Y);
    EXPECT_EQ(p.IDED_X->text(), QStringLiteral("156"));
    // Set ran with the checked values: 100 is rounded to whole tiles.
    EXPECT_EQ(child->ImportX, 156);
    EXPECT_EQ(p.IDED_Width->text(), QStringLiteral("96"));
    EXPECT_TRUE(shown(child) == withGrid(child));

    // A negative count becomes 0, not 1; the field accepts 0, and it is OK that refuses it.
    leave(p.IDED_NoOfRows, QStringLiteral("-2"), p.IDED_NoInRow);
    EXPECT_EQ(p.IDED_NoOfRows->text(), QStringLiteral("0"));
}

TEST_F(ImportTest, SpinButtonsStepFromTheLastSetAndStayInside)
{
    TChild* child = import(walk);
    TImportPanel& p = panel(child);
    // X 0 with the full width: neither way is possible.
    p.IDSB_X->UpButton->click();
    p.IDSB_X->DownButton->click();
    EXPECT_EQ(p.IDED_X->text(), QStringLiteral("0"));
    EXPECT_EQ(child->ImportX, 0);

    // Width steps by one pixel a tile; the step starts from the last Set, not the text.
    p.IDED_Width->setText(QStringLiteral("77"));
    // The typed 77 is thrown away: the step goes from the applied 256 down by one pixel for each
    // of the 8 tiles, to 248.
    p.IDSB_Width->DownButton->click();
    EXPECT_EQ(p.IDED_Width->text(), QStringLiteral("248"));
    EXPECT_EQ(child->ImportWidth, 248);
    EXPECT_TRUE(shown(child) == withGrid(child));

    // The narrower area leaves 256 - 248 = 8 pixels to move in, one for each click.
    for (int i = 0; i < 8; ++i)
        p.IDSB_X->UpButton->click();
    EXPECT_EQ(child->ImportX, 8);
    EXPECT_EQ(p.IDED_X->text(), QStringLiteral("8"));
    // The area now ends at 8 + 248 = 256, the image's edge, so neither a move nor a wider area is
    // possible.
    p.IDSB_X->UpButton->click();
    p.IDSB_Width->UpButton->click();
    EXPECT_EQ(child->ImportX, 8);
    EXPECT_EQ(child->ImportWidth, 248);

    // The height steps by one pixel a row, 96 - 3 = 93, which leaves Y room up to 3; two steps
    // stay within it.
    p.IDSB_Height->DownButton->click();
    EXPECT_EQ(child->ImportHeight, 93);
    p.IDSB_Y->UpButton->click();
    p.IDSB_Y->UpButton->click();
    EXPECT_EQ(child->ImportY, 2);
    EXPECT_TRUE(shown(child) == withGrid(child));
}

TEST_F(ImportTest, CancellingTheDialogOrThePanelClosesTheWindow)
{
    // No answer is queued, so the file dialog is cancelled, and no window may remain or ask for
    // confirmation.
    MainForm->IDMI_Import->trigger();
    ProcessDeletes();
    EXPECT_TRUE(MainForm->ProjectWindows().isEmpty());
    EXPECT_TRUE(script.confirmTexts.isEmpty());

    // QPointer turns null when the window is deleted, which is how the test sees that Cancel
    // closed it.
    QPointer<TChild> child = import(walk);
    panel(child).IDED_CancelImport->click();
    ProcessDeletes();
    EXPECT_FALSE(child);

    // Esc answers Cancel from within the panel only.
    child = import(walk);
    if (!focusWorks(child))
        GTEST_SKIP() << "the platform gives the window no focus";
    // With the focus in the image view, Esc must leave the window open; the same key in a panel
    // field closes it.
    child->IDSB_Image->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(child->IDSB_Image, Qt::Key_Escape);
    ProcessDeletes();
    ASSERT_TRUE(child);
    panel(child).IDED_NoInRow->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(panel(child).IDED_NoInRow, Qt::Key_Escape);
    ProcessDeletes();
    EXPECT_FALSE(child);
    EXPECT_TRUE(MainForm->ProjectWindows().isEmpty());
}

TEST_F(ImportTest, ACountOfZeroDrawsNoGridAndOkIsRefused)
{
    TChild* child = import(walk);
    TImportPanel& p = panel(child);
    p.IDED_NoInRow->setText(QStringLiteral("-3"));
    // Enter turns -3 into 0 and applies it. With no tiles to a row there is nothing to round the
    // width to, so it stays 256, and no grid is drawn.
    QTest::keyClick(p.IDED_NoInRow, Qt::Key_Return);
    EXPECT_EQ(p.IDED_NoInRow->text(), QStringLiteral("0"));
    EXPECT_EQ(child->ImportNoInRow, 0);
    EXPECT_EQ(p.IDED_Width->text(), QStringLiteral("256"));
    EXPECT_TRUE(shown(child) == picture);

    p.IDED_ImportOK->click();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("No in row must be at least 1, not 0."));
    EXPECT_TRUE(child->Importing);
    EXPECT_EQ(child->FrameCount, 0);
    EXPECT_TRUE(child->ImportPanel->isVisible());
    EXPECT_TRUE(shown(child) == picture);
    // The refused value stays in its field, where the user can correct it.
    EXPECT_EQ(p.IDED_NoInRow->text(), QStringLiteral("0"));

    // No Frames at OK without leaving the field is held to the grid too.
    p.IDED_NoInRow->setText(QStringLiteral("8"));
    // A good grid is restored first, so the next refusal can come from No Frames alone.
    p.IDPB_SetImportValues->click();
    p.IDCH_ImportLetMozekCalculate->click();
    p.IDED_ImportNoOfFrames->setText(QStringLiteral("0"));
    // click() does not move the focus, so the field's own check has not run, and OK meets the 0 as
    // typed.
    p.IDED_ImportOK->click();
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[1].text, QStringLiteral("No Frames must be at least 1, not 0."));
    EXPECT_TRUE(child->Importing);
    EXPECT_TRUE(shown(child) == withGrid(child));
}

TEST_F(ImportTest, ATextThatIsNoNumberLeavesTheLastGoodGrid)
{
    TChild* child = import(walk);
    TImportPanel& p = panel(child);
    // This value is good but must not be applied either: the bad width stops Set as a whole, and
    // the area keeps 8 to a row.
    p.IDED_NoInRow->setText(QStringLiteral("4"));
    p.IDED_Width->setText(QStringLiteral("abc"));
    p.IDPB_SetImportValues->click();
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("'abc' is not a valid integer value."));
    // The wrong text is left standing, not replaced by the last good number.
    EXPECT_EQ(p.IDED_Width->text(), QStringLiteral("abc"));
    EXPECT_TRUE(child->ImportGridDrawn);
    EXPECT_EQ(child->ImportArea(), (mozek::ImportGrid{0, 0, 256, 96, 8, 3}));
    EXPECT_TRUE(shown(child) == withGrid(child));

    // A validator stops the same way, and Set does not run.
    QTest::keyClick(p.IDED_Width, Qt::Key_Return);
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[1].text, QStringLiteral("'abc' is not a valid integer value."));
    EXPECT_TRUE(shown(child) == withGrid(child));

    // The width is made valid again so that OK gets as far as the No Frames text.
    p.IDED_Width->setText(QStringLiteral("256"));
    p.IDCH_ImportLetMozekCalculate->click();
    p.IDED_ImportNoOfFrames->setText(QStringLiteral("five"));
    p.IDED_ImportOK->click();
    ASSERT_EQ(script.messages.size(), 3u);
    EXPECT_EQ(script.messages[2].text, QStringLiteral("'five' is not a valid integer value."));
    EXPECT_TRUE(child->Importing);
    EXPECT_TRUE(shown(child) == withGrid(child));
}

TEST_F(ImportTest, ABitmapThatCannotBeReadClosesItsWindowAndIsNamed)
{
    const QString bad = path(QStringLiteral("bad.bmp"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BM this is no bitmap at all");
    f.close();
    const QString gone = path(QStringLiteral("gone.bmp"));
    // A damaged file is reported with a reason after its name, a missing one by its name alone.
    const struct {
        QString file, message;
    } cases[] = {
        {bad, QStringLiteral("Cannot open file %1: Bitmap image is not valid.").arg(bad)},
        {gone, QStringLiteral("Cannot open file %1.").arg(gone)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        script.messages.clear();
        // The window is created before the bitmap is read, so a failed read has to close it again.
        QPointer<TChild> child = import(c.file);
        EXPECT_EQ(script.messageTexts(), QStringList{c.message});
        ProcessDeletes();
        EXPECT_FALSE(child) << "no empty window named after the bitmap, for a Save to write over";
        EXPECT_TRUE(MainForm->ProjectWindows().isEmpty());
    }
}

TEST_F(ImportTest, TheToolboxNeverActsOnAnImportingWindow)
{
    // Without another project the toolbox follows nothing.
    TChild* lone = import(walk);
    // The importing window is the current one, but it does not count as a project for the toolbox
    // until OK.
    EXPECT_EQ(ToolBox->ActiveChild, nullptr);
    MainForm->IDTB_ToolboxClick();
    ToolBox->IDED_NoInRow->setText(QStringLiteral("2"));
    ToolBox->IDPB_Set->click();
    ToolBox->IDRB_Cropped->click();
    EXPECT_EQ(ToolBox->ActiveChild, nullptr);
    EXPECT_TRUE(shown(lone) == withGrid(lone));
    EXPECT_EQ(lone->NoInRow, 7);
    // The project window sits inside an MDI subwindow, and it is that frame which is closed.
    lone->parentWidget()->close();
    ProcessDeletes();
    // Messages from the first half are dropped, so that the check below speaks for the second half
    // alone.
    script.messages.clear();

    // With one, the toolbox stays on it while another window imports.
    TChild* other = project(3, 16, 16);
    ASSERT_EQ(ToolBox->ActiveChild, other);
    TChild* child = import(walk);
    // From here the two differ: the main window's current child is the importing one, while the
    // toolbox keeps the project. The values set next must reach the project and leave the
    // importing window alone.
    EXPECT_EQ(MainForm->CurrentChild, child);
    EXPECT_EQ(ToolBox->ActiveChild, other);
    ToolBox->IDED_NoInRow->setText(QStringLiteral("1"));
    ToolBox->IDPB_Set->click();
    ToolBox->IDRB_Preview->click();
    EXPECT_TRUE(script.messages.empty());
    EXPECT_EQ(ToolBox->ActiveChild, other);
    EXPECT_EQ(other->NoInRow, 1);
    EXPECT_EQ(other->ViewMode, mozek::Preview);
    EXPECT_EQ(child->ViewMode, mozek::UnCropped);
    EXPECT_TRUE(shown(child) == withGrid(child));

    // Nor do frames dropped on it, or a toolbox handed the window directly.
    child->FilesDropped({writeFrame(QStringLiteral("extra.bmp"), 8, 8)});
    // Even a direct call is turned down while the window imports, and the toolbox keeps the window
    // it had.
    ToolBox->SetActiveChild(child);
    EXPECT_EQ(ToolBox->ActiveChild, other);
    EXPECT_EQ(child->FrameCount, 0);
    EXPECT_TRUE(shown(child) == withGrid(child));

    // OK hands it to the toolbox, which lays it out with this window's own values.
    panel(child).IDED_ImportOK->click();
    EXPECT_EQ(ToolBox->ActiveChild, child);
    // The toolbox was last set to 1 in a row and Preview for the other project. It must load this
    // window's 7 and UnCropped instead of applying those, which gives a sheet 7 x 32 = 224 pixels
    // wide.
    EXPECT_EQ(ToolBox->IDED_NoInRow->text(), QStringLiteral("7"));
    EXPECT_EQ(child->Sheet.width(), 7 * 32);
    EXPECT_EQ(child->ViewMode, mozek::UnCropped);
}

TEST_F(ImportTest, TheFirstSaveOfAnImportAsksBeforeReplacingAProjectItDidNotLoad)
{
    // No walk.mzk yet: Save writes it without a dialog.
    TChild* fresh = import(walk);
    ASSERT_TRUE(fresh);
    panel(fresh).IDED_ImportOK->click();
    MainForm->IDMB_Save->trigger();
    EXPECT_TRUE(script.saveRequests.empty());
    // The bytes are kept to show later that the file was not written over.
    const QByteArray written = FileBytes(path(QStringLiteral("walk.mzk")));
    EXPECT_FALSE(written.isEmpty());
    EXPECT_FALSE(fresh->Modified);

    // Now it is there: the next import of walk.bmp proposes that name in the
    // Save dialog, which asks before replacing; cancelled, the file stays.
    TChild* child = import(walk);
    // import() returns the current window, which would still be the first one if no new window had
    // opened.
    ASSERT_TRUE(child && child != fresh);
    panel(child).IDED_ImportOK->click();
    // Makes this project differ from the saved one, so a Save that replaced walk.mzk would change
    // its bytes.
    child->NoInRow = 5;
    // No answer is queued, so the Save dialog counts as cancelled: the file keeps its bytes and
    // the project stays modified.
    MainForm->IDMB_Save->trigger();
    ASSERT_EQ(script.saveRequests.size(), 1u);
    EXPECT_EQ(script.saveRequests[0].title, QStringLiteral("Save"));
    EXPECT_EQ(script.saveRequests[0].fileName, QStringLiteral("walk"));
    EXPECT_EQ(script.saveRequests[0].directory, dir.path() + QLatin1Char('/'));
    EXPECT_TRUE(script.saveRequests[0].confirmReplace);
    EXPECT_EQ(FileBytes(path(QStringLiteral("walk.mzk"))), written);
    EXPECT_TRUE(child->Modified);

    // Saved under another name, it is that project's file from then on.
    script.saveAnswers = {path(QStringLiteral("walk2.mzk"))};
    MainForm->IDMB_Save->trigger();
    ASSERT_EQ(script.saveRequests.size(), 2u);
    EXPECT_FALSE(FileBytes(path(QStringLiteral("walk2.mzk"))).isEmpty());
    EXPECT_EQ(FileBytes(path(QStringLiteral("walk.mzk"))), written);
    // With the file removed, finding it again proves that the next Save wrote it, and the
    // unchanged request count that it did so without a dialog.
    QFile::remove(path(QStringLiteral("walk2.mzk")));
    // The handler is called directly, so it runs whether or not the Save action is enabled;
    // trigger() does nothing on a disabled action.
    MainForm->IDMB_SaveClick();
    EXPECT_EQ(script.saveRequests.size(), 2u);
    EXPECT_FALSE(FileBytes(path(QStringLiteral("walk2.mzk"))).isEmpty());
    // An ordinary Save As still writes without asking first.
    MainForm->IDMB_SaveAs->trigger();
    ASSERT_EQ(script.saveRequests.size(), 3u);
    EXPECT_FALSE(script.saveRequests[2].confirmReplace);
}
