// Zoom of the project window's view: keys, Ctrl + wheel around the pointer, and
// every position the window reads or keeps still in sheet pixels.
#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "SheetView.h"
#include "TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {
QString Readout(TChild* child)
{
    return child->StatusPanels[0]->text() + QLatin1Char('|') + child->StatusPanels[1]->text();
}

// The middle of sheet pixel (x, y) on the zoomed view.
QPoint At(TChild* child, int x, int y)
{
    const int z = child->Image->zoom();
    return QPoint(x * z + z / 2, y * z + z / 2);
}

// The wheel turned by `delta` over a point of the view's viewport, where the
// sheet passes it on to.
void Wheel(TChild* child, QPoint at, int delta, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
{
    QWidget* viewport = child->IDSB_Image->viewport();
    QWheelEvent e(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &e);
}

// Every sheet pixel on the screen is a square of zoom x zoom of its colour.
bool ShowsSheetPixels(TChild* child)
{
    const int z = child->Image->zoom();
    const QImage shown = child->Image->grab().toImage();
    const mozek::Bitmap& sheet = child->Sheet;
    if (shown.size() != QSize(sheet.width() * z, sheet.height() * z))
        return false;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x) {
            // An outline's pixel is black or white, whatever lies under it.
            const uint32_t expected = !child->Outlines.at(x, y)             ? sheet.pixel(x, y)
                                      : mozek::OutlineMask::IsDark(x, y) ? 0u
                                                                         : 0xFFFFFFu;
            for (const QPoint corner : {QPoint(0, 0), QPoint(z - 1, z - 1)})
                if ((shown.pixel(QPoint(x * z, y * z) + corner) & 0xFFFFFFu) != (expected & 0xFFFFFFu))
                    return false;
        }
    return true;
}

// Ctrl with a key, as the keyboard sends it to the focused frame list.
void ZoomKey(TChild* child, Qt::Key key, Qt::KeyboardModifiers extra = {})
{
    QTest::keyClick(child->IDLB_Bitmaps, key, Qt::ControlModifier | extra);
}
} // namespace

class ZoomTest : public AppTest {
protected:
    // A project of `count` frames of w x h, the main window active (the progress
    // window took that away) and the frame list focused.
    TChild* sheet(int count, int w, int h)
    {
        TChild* child = project(count, w, h);
        MainForm->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(MainForm));
        child->IDLB_Bitmaps->setFocus();
        QCoreApplication::processEvents();
        return child;
    }

    static QScrollBar* hbar(TChild* c) { return c->IDSB_Image->horizontalScrollBar(); }
    static QScrollBar* vbar(TChild* c) { return c->IDSB_Image->verticalScrollBar(); }
};

TEST_F(ZoomTest, TheReadoutAndTheCropOutlinesStayInSheetPixels)
{
    TChild* child = sheet(3, 10, 8);
    child->BorderWidth = 2;
    child->SetViewMode(mozek::Preview);
    // The outline of the first frame runs along (2, 2) .. (7, 5).
    ASSERT_TRUE(child->Outlines.at(2, 2));
    ASSERT_FALSE(child->Outlines.at(3, 3));
    const mozek::Bitmap composed = child->Sheet;

    for (const int zoom : {1, 3, 16}) {
        SCOPED_TRACE(zoom);
        child->ZoomView(zoom);
        EXPECT_EQ(child->Image->zoom(), zoom);
        EXPECT_EQ(child->Image->size(), QSize(30 * zoom, 8 * zoom));
        EXPECT_EQ(child->Sheet, composed) << "zooming recomposes nothing";
        EXPECT_TRUE(ShowsSheetPixels(child)) << "the outlines stand where they stand on the sheet";
        EXPECT_EQ(child->StatusPanels[2]->text(), zoom == 1 ? QString() : QStringLiteral("Zoom: %1\u00D7").arg(zoom));

        for (const QPoint pixel : {QPoint(2, 2), QPoint(17, 5), QPoint(29, 7)}) {
            QTest::mouseMove(child->Image, At(child, pixel.x(), pixel.y()));
            EXPECT_EQ(Readout(child), QStringLiteral("X: %1|Y: %2").arg(pixel.x()).arg(pixel.y()));
        }
        // The last view pixel of a sheet pixel still reads that pixel.
        QTest::mouseMove(child->Image, QPoint(12 * zoom - 1, 4 * zoom - 1));
        EXPECT_EQ(Readout(child), QStringLiteral("X: 11|Y: 3"));
    }
}

TEST_F(ZoomTest, KeysAndTheWheelStepBetweenOneAndSixteen)
{
    TChild* child = sheet(2, 6, 6);
    const struct {
        std::function<void()> input;
        int zoom;
    } steps[] = {
        {[&] { ZoomKey(child, Qt::Key_Plus); }, 2},
        {[&] { ZoomKey(child, Qt::Key_Equal); }, 3},
        {[&] { ZoomKey(child, Qt::Key_Minus); }, 2},
        {[&] { ZoomKey(child, Qt::Key_0); }, 1},
        {[&] { ZoomKey(child, Qt::Key_Minus); }, 1},
        {[&] { Wheel(child, QPoint(3, 3), 3 * 120); }, 4},
        {[&] { Wheel(child, QPoint(3, 3), -120); }, 3},
        // A fine wheel zooms once its turns add up to a notch.
        {[&] { Wheel(child, QPoint(3, 3), 40); }, 3},
        {[&] { Wheel(child, QPoint(3, 3), 80); }, 4},
        {[&] { Wheel(child, QPoint(3, 3), 40 * 120); }, 16},
        {[&] { ZoomKey(child, Qt::Key_Plus); }, 16},
        {[&] { Wheel(child, QPoint(3, 3), 120, Qt::NoModifier); }, 16},
        {[&] { ZoomKey(child, Qt::Key_0); }, 1},
    };
    int i = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(i++);
        step.input();
        EXPECT_EQ(child->Image->zoom(), step.zoom);
        EXPECT_EQ(child->Image->size(), QSize(12 * step.zoom, 6 * step.zoom));
    }
}

TEST_F(ZoomTest, TheWheelZoomsAroundThePointer)
{
    TChild* child = sheet(14, 100, 100); // 700 x 200, wider than the view
    QWidget* viewport = child->IDSB_Image->viewport();
    hbar(child)->setValue(30);
    const QPoint pointer(57, 21);
    // The sheet pixel under the pointer, and the readout there.
    auto under = [&] {
        const QPoint p = child->Image->mapFrom(viewport, pointer);
        QTest::mouseMove(child->Image, p);
        return Readout(child);
    };
    const QString before = under();
    ASSERT_EQ(before, QStringLiteral("X: 87|Y: 21"));
    int zoom = 1;
    for (const int notches : {2, 5, -3, -4}) {
        SCOPED_TRACE(notches);
        Wheel(child, pointer, notches * 120);
        zoom += notches;
        ASSERT_EQ(child->Image->zoom(), zoom);
        EXPECT_EQ(under(), before);
    }
    EXPECT_EQ(hbar(child)->value(), 30);

    // Zoomed out from the sheet's corner, the view stops at its edge.
    hbar(child)->setValue(0);
    Wheel(child, QPoint(0, 0), 120);
    EXPECT_EQ(child->Image->zoom(), 2);
    Wheel(child, QPoint(0, 0), -120);
    EXPECT_EQ(hbar(child)->value(), 0);
    EXPECT_EQ(vbar(child)->value(), 0);
}

TEST_F(ZoomTest, PanningGrabsASheetPointAndTheFourPixelsAreViewPixels)
{
    TChild* child = sheet(1, 1, 1);
    const QSize view = child->IDSB_Image->size();
    child->parentWidget()->close();
    // In sight whole at 1:1 by 40 pixels, but not at 2:1.
    child = sheet(1, view.width() / 2 - 20, view.height() / 2 - 20);
    ASSERT_EQ(child->IDSB_Image->size(), view);
    QTest::mousePress(child->Image, Qt::LeftButton, {}, At(child, 20, 10));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "nothing to pan at 1:1";
    QTest::mouseRelease(child->Image, Qt::LeftButton, {}, At(child, 20, 10));

    child->ZoomView(3);
    hbar(child)->setValue(0);
    vbar(child)->setValue(0);
    QTest::mousePress(child->Image, Qt::LeftButton, {}, At(child, 20, 10));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(child->PanAnchorX, 20);
    EXPECT_EQ(child->PanAnchorY, 10);
    QTest::mouseMove(child->Image, At(child, 12, 7));
    EXPECT_EQ(hbar(child)->value(), 8 * 3);
    EXPECT_EQ(vbar(child)->value(), 3 * 3);
    // The pointer stands where sheet pixel (12, 7) stood; the sheet moved the
    // grabbed pixel under it.
    const QPoint under = child->Image->mapFrom(child->IDSB_Image->viewport(), At(child, 12, 7));
    EXPECT_EQ(under.x() / 3, 20);
    EXPECT_EQ(under.y() / 3, 10);
    QTest::mouseRelease(child->Image, Qt::LeftButton, {}, At(child, 12, 7));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(ZoomTest, TheAnimationIsZoomedToo)
{
    TChild* child = sheet(3, 5, 4);
    child->ZoomView(4);
    child->Animate(true);
    EXPECT_EQ(child->Image->size(), QSize(20, 16));
    child->AnimationTimerTimer();
    EXPECT_TRUE(ShowsSheetPixels(child));
    EXPECT_EQ(child->Sheet, framePixels(5, 4, 1));
    child->Animate(false);
    EXPECT_EQ(child->Image->zoom(), 4);
    EXPECT_EQ(child->Image->size(), QSize(60, 16));
}

TEST_F(ZoomTest, TheZoomIsNoPartOfTheProject)
{
    // Frames tall enough to scroll at 1:1 as well.
    TChild* child = sheet(2, 30, 1000);
    const QString plain = path(QStringLiteral("plain.mzk")), zoomed = path(QStringLiteral("zoomed.mzk"));
    vbar(child)->setValue(10);
    child->WriteProject(plain.toStdString());
    child->ZoomView(4);
    vbar(child)->setValue(40);
    child->WriteProject(zoomed.toStdString());
    EXPECT_EQ(FileBytes(zoomed), FileBytes(plain)) << "the same place of the sheet, in sheet pixels";

    MainForm->OpenProjects({zoomed});
    EXPECT_EQ(MainForm->CurrentChild->Image->zoom(), 1);
    EXPECT_EQ(MainForm->CurrentChild->StatusPanels[2]->text(), QString());
}
