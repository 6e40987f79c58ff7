// The tool buttons' pictures: one of the program's own for every button, a
// distinct disabled and hot look, sharp at any scale, the icon theme first.
#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "TestSupport.h"
#include "ToolIcons.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolBar>

#include <set>

namespace {
// The result is in plain ARGB32 whatever format the icon engine delivers, so that pictures can be
// compared with each other and with Rendered. The side is in logical pixels; a ratio of 2 doubles
// the pixels.
QImage Picture(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal, qreal ratio = 1.0)
{
    return icon.pixmap(QSize(side, side), ratio, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The sum of alpha, and how many visible pixels have colour rather than grey.
struct Look {
    qint64 alpha = 0;
    int coloured = 0;
    double lightness = 0; // mean over visible pixels
};

// Alpha is summed over all pixels, while colour and lightness count those at least half opaque. A
// pixel of alpha 100 therefore adds 100 to the sum and nothing else.
Look LookOf(const QImage& image)
{
    Look look;
    int visible = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // fromRgba keeps the alpha, which QColor's constructor from a QRgb would drop.
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            look.alpha += c.alpha();
            if (c.alpha() < 128)
                continue;
            ++visible;
            look.lightness += c.lightnessF();
            if (c.hsvSaturation() > 80)
                ++look.coloured;
        }
    // A picture without visible pixels keeps a lightness of 0 instead of dividing by zero.
    if (visible > 0)
        look.lightness /= visible;
    return look;
}

// Draws the SVG file without going through QIcon, as the picture to expect from ToolIcon.
QImage Rendered(const QString& svg, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the drawing does not cover the background.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QSvgRenderer(svg).render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}
} // namespace

class IconsTest : public AppTest {
protected:
    // Every tool button: the main tool bar's and a project window's two list bars'.
    QList<QAction*> buttons()
    {
        TChild* child = newProject();
        QList<QAction*> all;
        // The main window's bar is looked up among its direct children, so that a deeper bar of
        // the same name cannot be taken for it.
        for (QToolBar* bar : {MainForm->findChild<QToolBar*>(QStringLiteral("ToolBar1"), Qt::FindDirectChildrenOnly),
                              child->ToolBar1, child->ToolBar2})
            for (QAction* a : bar->actions())
                if (!a->isSeparator())
                    all << a;
        return all;
    }
};

TEST_F(IconsTest, EveryButtonHasAPictureOfItsOwnWithDistinctDisabledAndHotLooks)
{
    const QList<QAction*> actions = buttons();
    // An exact count stops the test here if a bar lost its buttons; otherwise the loop would pass
    // over fewer.
    ASSERT_EQ(actions.size(), 9 + 8);
    std::set<QByteArray> seen;
    for (QAction* a : actions) {
        SCOPED_TRACE(a->objectName().toStdString());
        const int side = 20;
        const QImage normal = Picture(a->icon(), side);
        ASSERT_EQ(normal.size(), QSize(side, side));
        // The set needs an ordered key, which QImage is not. ARGB32 rows have no padding, so equal
        // pictures give equal bytes.
        const QByteArray bytes(reinterpret_cast<const char*>(normal.constBits()), normal.sizeInBytes());
        EXPECT_TRUE(seen.insert(bytes).second) << "two buttons show the same picture";

        const Look n = LookOf(normal), d = LookOf(Picture(a->icon(), side, QIcon::Disabled)),
                   h = LookOf(Picture(a->icon(), side, QIcon::Active));
        EXPECT_GT(n.coloured, 8) << "an enabled button must not look grey";
        EXPECT_EQ(d.coloured, 0) << "a disabled button is grey";
        EXPECT_LT(d.alpha, n.alpha * 6 / 10) << "and faint";
        EXPECT_GT(h.lightness, n.lightness) << "the hot look is lighter";
        // Equal alpha means that the hot look changes the colours and leaves the shape alone.
        EXPECT_EQ(h.alpha, n.alpha);
    }
}

TEST_F(IconsTest, PicturesAreDrawnAfreshAtTwiceTheSize)
{
    const QIcon icon = ToolIcon(QString(), QStringLiteral("save"));
    // 20 logical pixels at a ratio of 2 make 40 real ones, hence the comparison with a 40-pixel
    // rendering.
    const QPixmap sharp = icon.pixmap(QSize(20, 20), 2.0);
    EXPECT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.toImage().convertToFormat(QImage::Format_ARGB32), Rendered(QStringLiteral(":/icons/save.svg"), 40))
        << "not an enlarged 20-pixel picture";
}

TEST_F(IconsTest, TheIconThemeComesFirstWhereItHasTheStandardName)
{
    // A theme of one picture, plain red.
    const QString root = path(QStringLiteral("icons"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/plain/16x16/actions")));
    QFile index(root + QStringLiteral("/plain/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // The index has to list the directory made above, and its fixed size of 16 matches the size
    // asked for below.
    index.write("[Icon Theme]\nName=plain\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(root + QStringLiteral("/plain/16x16/actions/document-new.png")));

    // Theme settings hold for the whole process. They are changed after the last ASSERT, which
    // could leave the test early, and put back before the results are checked; the pictures are
    // taken in between, while the theme is in force.
    const QStringList paths = QIcon::themeSearchPaths();
    const QString name = QIcon::themeName();
    QIcon::setThemeSearchPaths({root});
    QIcon::setThemeName(QStringLiteral("plain"));
    const QImage themed = Picture(ToolIcon(QStringLiteral("document-new"), QStringLiteral("new")), 16);
    // The theme has no picture of this name, so the program's own must be used, as it is with an
    // empty name.
    const QImage own = Picture(ToolIcon(QStringLiteral("no-such-name"), QStringLiteral("new")), 16);
    const QImage unnamed = Picture(ToolIcon(QString(), QStringLiteral("new")), 16);
    QIcon::setThemeName(name);
    QIcon::setThemeSearchPaths(paths);

    EXPECT_EQ(themed.pixel(8, 8), qRgb(255, 0, 0));
    EXPECT_EQ(own, Rendered(QStringLiteral(":/icons/new.svg"), 16));
    EXPECT_EQ(unnamed, own);
}
