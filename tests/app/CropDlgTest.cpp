/*
 * Drives the dialog that outlines the crop rectangle with mouse, wheel and key events and checks
 * the outline, the cursor, the status texts and the drawn picture, then what arrives in the child
 * and the toolbox. A run goes through script.dialogAnswers: the function placed there is given the
 * dialog, works it and returns whether it was accepted, so it has to be set before the dialog is
 * opened. The mouse helpers take frame pixels and turn them into positions on the zoomed picture.
 * Rectangles exclude their right and bottom edges: {4, 6, 22, 27} is 18 wide and 21 high.
 */
#include "Childwin.h"
#include "Cropdlg.h"
#include "Forms.h"
#include "SheetView.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

namespace {
// The middle of frame pixel (x, y) on the shown picture.
QPoint At(TCropForm* d, int x, int y)
{
    // At zoom 8 frame pixel (2, 28) covers (16, 224) to (23, 231), and its middle is (20, 228).
    // Reading the zoom at each call keeps the helpers right after the wheel has changed it.
    const int z = d->Image->zoom();
    return QPoint(x * z + z / 2, y * z + z / 2);
}

// The pointer passing over (x, y) with no button down.
void Hover(TCropForm* d, int x, int y)
{
    const QPoint p = At(d, x, y);
    QMouseEvent move(QEvent::MouseMove, p, d->Image->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(d->Image, &move);
}

// Hover over `from` (which picks what the drag does), then drag with the left button to `to`.
void Drag(TCropForm* d, QPoint from, QPoint to)
{
    Hover(d, from.x(), from.y());
    QTest::mousePress(d->Image, Qt::LeftButton, {}, At(d, from.x(), from.y()));
    QTest::mouseMove(d->Image, At(d, to.x(), to.y()));
    QTest::mouseRelease(d->Image, Qt::LeftButton, {}, At(d, to.x(), to.y()));
}

QStringList Status(TCropForm* d)
{
    QStringList texts;
    for (QLabel* l : d->StatusPanels)
        texts << l->text();
    return texts;
}
} // namespace

class CropDlgTest : public AppTest {
protected:
    TToolBox& tb() { return *ToolBox; }
    // The frame of seed `seed` as the dialog shows it, with `outline` drawn or none.
    bool showsFrame(TCropForm* d, int w, int h, uint32_t seed, const mozek::Rect* outline = nullptr)
    {
        // Starting from the canvas keeps whatever surrounds the frame equal on both sides, so the
        // comparison judges the frame's pixels and the outline.
        mozek::Bitmap expected = d->Outliner.Canvas;
        expected.copyRect({0, 0, w, h}, framePixels(w, h, seed), {0, 0, w, h});
        if (outline)
            expected.drawFocusRect(*outline);
        // The outline is kept apart from the canvas and inverted onto it for the comparison, so
        // with no outline given a leftover one makes this false.
        return d->Outliner.Outlines.invertedOnto(d->Outliner.Canvas) == expected;
    }
};

TEST_F(CropDlgTest, TheMouseDrawsMovesAndResizesTheOutlineOnTheFirstSelectedFrame)
{
    TChild* child = project(3, 40, 30);
    auto* view = child->IDLB_Bitmaps;
    for (int row : {2, 1})
        view->selectionModel()->select(view->model()->index(row, 0), QItemSelectionModel::Select);
    // The checks sit inside the answer and would be skipped unnoticed if the dialog never opened;
    // ran catches that.
    bool ran = false;
    script.dialogAnswers = {[&](QDialog* dialog) {
        ran = true;
        auto* d = qobject_cast<TCropForm*>(dialog);
        d->show();
        QApplication::processEvents();
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Outline cropping rectangle"));
        EXPECT_EQ(d->size(), QSize(480, 360)) << "room to work in";
        EXPECT_EQ(d->Image->zoom(), 8) << "a small frame is enlarged to fill it";
        EXPECT_EQ(d->BitBtn1->text(), QStringLiteral("&OK"));
        const mozek::Rect border0{0, 0, 40, 30};
        EXPECT_TRUE(showsFrame(d, 40, 30, 2, &border0)) << "frame 1, the first selected from the top";
        EXPECT_TRUE(d->IDPB_Clear->isEnabled());
        EXPECT_EQ(Status(d), (QStringList{"X: 0", "Y: 0", "Width: 40", "Height: 30"}));

        Hover(d, 20, 15);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::ArrowCursor) << "inside the whole frame's outline a drag draws anew";
        Hover(d, 39, 29);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::SizeFDiagCursor);
        Drag(d, {39, 29}, {30, 20});
        // The corner goes to the pointer itself, not by the distance dragged: moving 40 x 30 by
        // (-9, -9) would give 31 x 21.
        EXPECT_EQ(d->GetOutline(), (mozek::Rect{0, 0, 30, 20}));
        EXPECT_EQ(Status(d), (QStringList{"X: 0", "Y: 0", "Width: 30", "Height: 20"}));

        Hover(d, 15, 10);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::PointingHandCursor);
        Drag(d, {15, 10}, {25, 15});
        // Inside a smaller outline the drag moves it by the pointer's way, (10, 5), and its size
        // stays 30 x 20.
        EXPECT_EQ(d->GetOutline(), (mozek::Rect{10, 5, 40, 25}));
        Hover(d, 25, 5);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::SizeVerCursor);

        // Any button starts a new outline away from the old one.
        Hover(d, 2, 28);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(d->Image, Qt::RightButton, {}, At(d, 2, 28));
        EXPECT_EQ(d->GetOutline(), (mozek::Rect{2, 28, 2, 28}));
        EXPECT_EQ(Status(d), (QStringList{"X: 2", "Y: 28", "Width: 30", "Height: 20"})) << "the size shown last";

        d->IDPB_Clear->click();
        EXPECT_FALSE(d->IDPB_Clear->isEnabled());
        // Cleared, the texts are those of the corner rectangle {0, 0, 1, 1}, which stands for no
        // outline: they say 1 x 1, but nothing is drawn.
        EXPECT_EQ(Status(d), (QStringList{"X: 0", "Y: 0", "Width: 1", "Height: 1"}));
        EXPECT_TRUE(showsFrame(d, 40, 30, 2));
        Drag(d, {4, 6}, {20, 25});
        EXPECT_TRUE(d->IDPB_Clear->isEnabled());
        const mozek::Rect drawn{4, 6, 20, 25};
        EXPECT_TRUE(showsFrame(d, 40, 30, 2, &drawn));

        // Zoomed further the rules stay in frame pixels.
        QWheelEvent wheel(QPointF(5, 5), d->ImagePanel->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(d->ImagePanel->viewport(), &wheel);
        EXPECT_EQ(d->Image->zoom(), 9);
        EXPECT_EQ(d->Image->size(), QSize(43 * 9, 33 * 9));
        Drag(d, {20, 25}, {22, 27});
        EXPECT_EQ(d->GetOutline(), (mozek::Rect{4, 6, 22, 27}));

        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
        return d->result() == QDialog::Accepted;
    }};
    tb().IDPB_DrawRect->click();
    ASSERT_TRUE(ran);
    EXPECT_EQ(tb().IDED_X->text(), QStringLiteral("4"));
    EXPECT_EQ(tb().IDED_Y->text(), QStringLiteral("6"));
    EXPECT_EQ(tb().IDED_Width->text(), QStringLiteral("18"));
    EXPECT_EQ(tb().IDED_Height->text(), QStringLiteral("21"));
    // A drawn rectangle takes the place of the border's, so Use Border goes off.
    EXPECT_FALSE(tb().IDCH_UseBorder->isChecked());
    EXPECT_EQ(child->GetCropRect(), (mozek::Rect{4, 6, 22, 27}));
    EXPECT_TRUE(script.messages.empty());
}

TEST_F(CropDlgTest, ZoomedTheGrabZonesAreMeasuredOnTheScreen)
{
    TChild* child = project(1, 56, 48);
    child->BorderWidth = 10;
    tb().UpdateData(false);
    script.dialogAnswers = {[](QDialog* dialog) {
        auto* d = qobject_cast<TCropForm*>(dialog);
        d->show();
        QApplication::processEvents();
        EXPECT_EQ(d->Image->zoom(), 6);
        EXPECT_EQ(d->GetOutline(), (mozek::Rect{10, 10, 46, 38}));
        // 3 frame pixels off the corner are 18 screen pixels: no grab.
        Hover(d, 7, 7);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::ArrowCursor);
        Hover(d, 49, 41);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::ArrowCursor);
        // The pixels that touch the corner still grab it.
        Hover(d, 9, 9);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::SizeFDiagCursor);
        Hover(d, 46, 38);
        EXPECT_EQ(d->Image->cursor().shape(), Qt::SizeFDiagCursor);
        Drag(d, {7, 7}, {20, 30});
        // Had the corner been grabbed, the far edges would have stayed at 46 and 38.
        EXPECT_EQ(d->GetOutline(), (mozek::Rect{7, 7, 20, 30})) << "a new outline from the press point";
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        return d->result() == QDialog::Accepted;
    }};
    tb().IDPB_DrawRect->click();
    ASSERT_EQ(script.dialogsRun.size(), 1u);
    EXPECT_EQ(child->GetCropRect(), (mozek::Rect{7, 7, 20, 30}));
}

TEST_F(CropDlgTest, OpeningWithoutAnOutlineAndTheWindowSize)
{
    TChild* child = project(1, 100, 60);
    mozek::Rect r{0, 0, 100, 60};
    QSize size;
    int zoom = 0;
    // Notes the opening size and zoom while the dialog is up, then leaves with Escape, so the run
    // counts as cancelled.
    auto look = [&](QDialog* dialog) {
        auto* d = qobject_cast<TCropForm*>(dialog);
        d->show();
        QApplication::processEvents();
        size = d->size();
        zoom = d->Image->zoom();
        QTest::keyClick(d, Qt::Key_Escape);
        return d->result() == QDialog::Accepted;
    };
    script.dialogAnswers = {look};
    EXPECT_FALSE(child->OutlineCropRect(r));
    EXPECT_EQ(size, QSize(480, 360));
    EXPECT_EQ(zoom, 3);
    EXPECT_TRUE(CropForm->IDPB_Clear->isEnabled());

    // The corner rectangle means no outline: Clear off, the bare status texts,
    // also right after a run that had one.
    r = {0, 0, 1, 1};
    script.dialogAnswers = {look};
    child->OutlineCropRect(r);
    EXPECT_FALSE(CropForm->IDPB_Clear->isEnabled());
    // Opened without an outline the texts carry no numbers, unlike after Clear within a run, which
    // shows 0, 0, 1 and 1.
    EXPECT_EQ(Status(CropForm), (QStringList{"X:", "Y:", "Width:", "Height:"}));
    EXPECT_TRUE(showsFrame(CropForm, 100, 60, 1));

    TChild* large = project(1, 300, 200);
    script.dialogAnswers = {look};
    large->OutlineCropRect(r);
    EXPECT_EQ(size, QSize(480, 360));
    EXPECT_EQ(zoom, 1);

    TChild* larger = project(1, 600, 400);
    script.dialogAnswers = {look};
    larger->OutlineCropRect(r);
    // Even at zoom 1 a frame of 600 x 400 doesn't fit into 480 x 360, so the window grows: 109
    // wider and 24 higher than the frame.
    EXPECT_EQ(size, QSize(709, 424));
    EXPECT_EQ(zoom, 1);
}

TEST_F(CropDlgTest, CancelKeepsTheRectangleClearAndOkGivesTheSmallestCrop)
{
    TChild* child = project(2, 32, 24);
    child->BorderWidth = 2;
    tb().UpdateData(false);
    mozek::Rect r{3, 4, 20, 21};
    script.dialogAnswers = {[](QDialog* dialog) {
        auto* d = qobject_cast<TCropForm*>(dialog);
        d->show();
        Drag(d, {1, 1}, {9, 9});
        QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
        return d->result() == QDialog::Accepted;
    }};
    // A cancelled run returns false and leaves the caller's r alone, whatever was drawn in the
    // dialog.
    EXPECT_FALSE(child->OutlineCropRect(r));
    EXPECT_EQ(r, (mozek::Rect{3, 4, 20, 21}));

    // No selection: frame 0. Clear and Enter: a 1 x 1 crop at the corner, Use Border off.
    script.dialogAnswers = {[this](QDialog* dialog) {
        auto* d = qobject_cast<TCropForm*>(dialog);
        d->show();
        // The border of 2 gives 32 - 2 = 30 and 24 - 2 = 22. The outline comes from the child
        // again, with nothing left of the one drawn in the cancelled run.
        const mozek::Rect border2{2, 2, 30, 22};
        EXPECT_TRUE(showsFrame(d, 32, 24, 1, &border2));
        d->IDPB_Clear->click();
        QTest::keyClick(d, Qt::Key_Return);
        return d->result() == QDialog::Accepted;
    }};
    tb().IDPB_DrawRect->click();
    EXPECT_EQ(child->GetCropRect(), (mozek::Rect{0, 0, 1, 1}));
    EXPECT_FALSE(child->UseBorder);
    EXPECT_EQ(tb().IDED_Width->text(), QStringLiteral("1"));
    EXPECT_TRUE(child->Modified);
}

TEST_F(CropDlgTest, OkWithAnEmptyOutlineLeavesTheCropAsItWas)
{
    TChild* child = project(2, 32, 24);
    child->BorderWidth = 2;
    tb().UpdateData(false);
    child->Modified = false;
    script.dialogAnswers = {[](QDialog* dialog) {
        auto* d = qobject_cast<TCropForm*>(dialog);
        d->show();
        d->IDPB_Clear->click();
        Drag(d, {4, 4}, {12, 10});
        // A press and release in place outside the outline, no move between.
        Hover(d, 24, 18);
        // The press starts a new outline at (24, 18) in place of the drawn one, and as no move
        // follows it has no size.
        QTest::mouseClick(d->Image, Qt::LeftButton, {}, At(d, 24, 18));
        EXPECT_TRUE(d->GetOutline().width() < 1 || d->GetOutline().height() < 1);
        QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
        return d->result() == QDialog::Accepted;
    }};
    tb().IDPB_DrawRect->click();
    ASSERT_EQ(script.dialogsRun.size(), 1u);
    EXPECT_TRUE(script.messages.empty());
    // Such an outline is dropped without a message: the border crop stays, 2 pixels in from each
    // side of 32 x 24.
    EXPECT_EQ(child->GetCropRect(), (mozek::Rect{2, 2, 30, 22}));
    EXPECT_TRUE(child->UseBorder);
    EXPECT_TRUE(tb().IDCH_UseBorder->isChecked());
    EXPECT_EQ(tb().IDED_Width->text(), QString::number(child->CropWidth));
    EXPECT_EQ(tb().IDED_Height->text(), QString::number(child->CropHeight));
    EXPECT_FALSE(child->Modified);
}

TEST_F(CropDlgTest, AProjectWithoutFramesHasNoEntryToShow)
{
    TChild* child = newProject();
    // With no line selected the dialog takes frame 0, which doesn't exist here. The error names
    // that index, comes before any dialog is run and leaves Use Border and Modified as they were.
    tb().IDPB_DrawRect->click();
    EXPECT_TRUE(script.dialogsRun.empty());
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0].text, QStringLiteral("List index out of bounds (0)"));
    EXPECT_EQ(script.messages[0].title, AppTitle);
    EXPECT_TRUE(child->UseBorder);
    EXPECT_TRUE(tb().IDCH_UseBorder->isChecked());
    EXPECT_FALSE(child->Modified);
}
