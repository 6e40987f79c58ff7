/*
 * Sends mouse events to a project's image view and checks when a press starts panning, how far the
 * scroll bars move, which pointer shape shows and what the position panels read. Positions given
 * for Image are in sheet pixels and those for the viewport are in view pixels, so the same point
 * means something else after a scroll. The fixture builds sheets relative to a measured view size,
 * which keeps the tests independent of the window's actual dimensions.
 */
#include "Childwin.h"
#include "Forms.h"
#include "SheetView.h"
#include "TestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

namespace {
// A null override means that nothing has replaced the normal pointer, reported here as an arrow so
// that both cases compare as shapes.
Qt::CursorShape AppCursor()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

QString Readout(TChild* child)
{
    return child->StatusPanels[0]->text() + QLatin1Char('|') + child->StatusPanels[1]->text();
}
} // namespace

class PanningTest : public AppTest {
protected:
    // The override pointer belongs to the whole application, so one left behind would carry over
    // into later tests. It is checked before the base class tears down the rest.
    void TearDown() override
    {
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "a pan left the pointer shape behind";
        AppTest::TearDown();
    }

    // A project of one frame of w x h pixels, the view at its window's design size.
    TChild* sheet(int w, int h)
    {
        TChild* child = project(1, w, h);
        // Lets the layout settle, so that view sizes read afterwards are final.
        QCoreApplication::processEvents();
        return child;
    }

    // The size of a project window's view, with nothing in it.
    QSize viewSize()
    {
        TChild* child = sheet(1, 1);
        // Copied before the window closes. This is the outer size of the scroll area, which does
        // not depend on whether scroll bars are showing.
        const QSize size = child->IDSB_Image->size();
        child->parentWidget()->close();
        return size;
    }

    static QScrollBar* hbar(TChild* c) { return c->IDSB_Image->horizontalScrollBar(); }
    static QScrollBar* vbar(TChild* c) { return c->IDSB_Image->verticalScrollBar(); }
};

TEST_F(PanningTest, APressPansOnlyASheetThatDoesNotFitByFourPixels)
{
    const QSize view = viewSize();
    // A sheet needs four spare pixels in both directions to count as fitting. In a view 300 wide,
    // a 296 pixel sheet stays put and a 297 pixel one pans; falling short in one direction is
    // enough.
    const struct {
        int dw, dh; // sheet size less the view's
        bool pans;
    } cases[] = {
        {-4, -4, false},
        {-3, -4, true},
        {-4, -3, true},
        {-40, -40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dw << ", " << c.dh);
        TChild* child = sheet(view.width() + c.dw, view.height() + c.dh);
        // The differences in the table only mean something if this new window has the same view
        // size as the one measured.
        ASSERT_EQ(child->IDSB_Image->size(), view);
        QTest::mousePress(child->Image, Qt::LeftButton, {}, QPoint(30, 20));
        EXPECT_EQ(AppCursor(), c.pans ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // The anchor is the pressed point when a pan starts and stays at 0 when it does not.
        EXPECT_EQ(child->PanAnchorX, c.pans ? 30 : 0);
        EXPECT_EQ(child->PanAnchorY, c.pans ? 20 : 0);
        QTest::mouseMove(child->Image, QPoint(10, 5));
        if (!c.pans) {
            EXPECT_EQ(hbar(child)->value(), 0) << "the sheet is in sight: nothing to scroll";
            EXPECT_EQ(vbar(child)->value(), 0);
        }
        QTest::mouseRelease(child->Image, Qt::LeftButton, {}, QPoint(10, 5));
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        child->parentWidget()->close();
    }
}

TEST_F(PanningTest, ASheetOf100By100InAViewOf104By104StaysPut)
{
    TChild* child = sheet(100, 100);
    QWidget* sub = child->parentWidget();
    // Resizes the outer window by what the view still lacks. One pass may not land exactly, as the
    // layout can shift, so up to three are allowed before the size is asserted.
    for (int i = 0; i < 3 && child->IDSB_Image->size() != QSize(104, 104); ++i) {
        sub->resize(sub->size() + QSize(104, 104) - child->IDSB_Image->size());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(child->IDSB_Image->size(), QSize(104, 104));
    QTest::mousePress(child->Image, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    QTest::mouseMove(child->Image, QPoint(10, 10));
    EXPECT_EQ(hbar(child)->value(), 0);
    EXPECT_EQ(vbar(child)->value(), 0);
    QTest::mouseRelease(child->Image, Qt::LeftButton, {}, QPoint(10, 10));
}

TEST_F(PanningTest, DraggingKeepsTheGrabbedPointUnderThePointer)
{
    const QSize view = viewSize();
    // Wider than the view, not taller: only the horizontal position moves.
    TChild* child = sheet(view.width() + 200, 40);
    QWidget* viewport = child->IDSB_Image->viewport();
    QTest::mousePress(child->Image, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(AppCursor(), Qt::PointingHandCursor);

    QTest::mouseMove(child->Image, QPoint(60, 10));
    // The pointer went from 100 to 60, so the view scrolls by 100 - 60 = 40. View position 60 then
    // shows sheet pixel 60 + 40 = 100, the one that was grabbed.
    EXPECT_EQ(hbar(child)->value(), 40);
    EXPECT_EQ(vbar(child)->value(), 0);
    EXPECT_EQ(child->Image->mapFrom(viewport, QPoint(60, 10)), QPoint(100, 10));
    EXPECT_EQ(Readout(child), QStringLiteral("X: 100|Y: 10")) << "the pixel under the pointer after the scroll";

    // Positions stay in sheet pixels after the scroll.
    QTest::mouseMove(child->Image, QPoint(80, 30));
    // The new point is 80 in the already scrolled sheet, 20 short of the anchor at 100, so 20 is
    // added to the current 40 to give 60.
    EXPECT_EQ(hbar(child)->value(), 60);
    EXPECT_EQ(vbar(child)->value(), 0);
    EXPECT_EQ(Readout(child), QStringLiteral("X: 100|Y: 30"));

    // Far past the end the scroll position stops at its limit.
    QTest::mouseMove(child->Image, QPoint(-1000, 30));
    // Compared with the bar's own maximum, since that limit depends on the view size.
    EXPECT_EQ(hbar(child)->value(), hbar(child)->maximum());

    // Released outside the view, the application's pointer is restored.
    QTest::mouseRelease(child->Image, Qt::LeftButton, {}, QPoint(-1500, 900));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    const int at = hbar(child)->value();
    QTest::mouseMove(child->Image, QPoint(10, 10));
    EXPECT_EQ(hbar(child)->value(), at) << "without the button nothing scrolls";
}

TEST_F(PanningTest, ARightPressNeitherPansNorChangesThePointer)
{
    const QSize view = viewSize();
    // Twice the view in both directions, so a left press would pan here and the button is the only
    // reason it does not.
    TChild* child = sheet(view.width() * 2, view.height() * 2);
    QTest::mousePress(child->Image, Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(child->PanAnchorX, 0);
    QTest::mouseMove(child->Image, QPoint(50, 50));
    EXPECT_EQ(hbar(child)->value(), 0);
    EXPECT_EQ(vbar(child)->value(), 0);
    QTest::mouseRelease(child->Image, Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(PanningTest, TheReadoutFollowsThePointerAndBlanksOnceOffTheSheet)
{
    TChild* child = sheet(20, 8);
    QWidget* viewport = child->IDSB_Image->viewport();
    // The panels keep these starting texts until the pointer first moves.
    EXPECT_EQ(Readout(child), QStringLiteral("X: 100|Y: 200"));

    QTest::mouseMove(child->Image, QPoint(5, 7));
    EXPECT_EQ(Readout(child), QStringLiteral("X: 5|Y: 7"));
    QTest::mouseMove(viewport, QPoint(100, 100));
    EXPECT_EQ(Readout(child), QStringLiteral("X: |Y: "));

    // Written once: further moves off the sheet leave the panels alone.
    child->StatusPanels[1]->setText(QStringLiteral("kept"));
    QTest::mouseMove(viewport, QPoint(120, 110));
    // The first panel is still blank and the second keeps the planted text, so the second move off
    // the sheet wrote nothing.
    EXPECT_EQ(Readout(child), QStringLiteral("X: |kept"));

    // Column 19 is the last of 20 and row 0 the first. Coming back onto the sheet fills both
    // panels again, replacing the planted text.
    QTest::mouseMove(child->Image, QPoint(19, 0));
    EXPECT_EQ(Readout(child), QStringLiteral("X: 19|Y: 0"));
}

TEST_F(PanningTest, WithShowStatusBarOffThePanelsStayAsTheyAre)
{
    // Set before the project is created, so that its window is built with the setting already off.
    AppSettings.ShowStatusBar = false;
    TChild* child = sheet(20, 8);
    EXPECT_FALSE(child->StatusBar->isVisible());
    QTest::mouseMove(child->Image, QPoint(5, 7));
    QTest::mouseMove(child->IDSB_Image->viewport(), QPoint(100, 100));
    // Neither the move on the sheet nor the one off it touched the panels, which still show their
    // starting texts.
    EXPECT_EQ(Readout(child), QStringLiteral("X: 100|Y: 200"));
}
