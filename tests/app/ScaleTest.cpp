// The windows on a real X display (Xvfb) at the display scale QT_SCALE_FACTOR
// gives, with a light and a dark palette: no text wider than its widget, every
// tool button's picture standing out from its bar, crop outlines on the screen
// where they are on the sheet. Screenshots go to MOZEK_SCREENSHOT_DIR.
#include "About.h"
#include "Childwin.h"
#include "Cropdlg.h"
#include "Forms.h"
#include "HintsDlg.h"
#include "ImportPanel.h"
#include "Main.h"
#include "NoDlg.h"
#include "Progress.h"
#include "Settings.h"
#include "SheetView.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace {

// What the user reads: "&Set" shows as "Set".
QString Shown(const QString& text)
{
    // Replaces an ampersand and the character after it by that character alone, so "Save && &Exit"
    // becomes "Save & Exit": the doubled one leaves a real ampersand, the single one vanishes.
    static const QRegularExpression mnemonic(QStringLiteral("&(.)"));
    return QString(text).replace(mnemonic, QStringLiteral("\\1"));
}

// Every visible widget of `window` whose text needs more room than it has.
QStringList Clipped(QWidget* window)
{
    QStringList found;
    // Reports a widget if either dimension is too small. A caller that has nothing to say about
    // one dimension passes 0 for it, which always fits.
    auto check = [&](QWidget* w, const QString& text, QSize need, QSize room) {
        if (need.width() > room.width() || need.height() > room.height())
            found << QStringLiteral("%1 %2 \"%3\" needs %4 x %5, has %6 x %7")
                         .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text)
                         .arg(need.width())
                         .arg(need.height())
                         .arg(room.width())
                         .arg(room.height());
    };
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren leaves out the window itself, which may also carry text.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(window) && w != window)
            continue;
        const QFontMetrics fm = w->fontMetrics();
        QStyle* style = w->style();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Labels that show a picture or nothing have no text to measure.
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            // A wrapped label adapts to its width, so what counts is the height its text needs at
            // the width it has now.
            if (label->wordWrap())
                check(w, label->text(), QSize(0, label->heightForWidth(label->width())), label->size());
            else
                check(w, label->text(), label->sizeHint(), label->size());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty() &&
                                                                      !qobject_cast<QToolButton*>(w)) {
            // Tool buttons are excluded above; their pictures are measured by StandingOut instead.
            // initFrom copies only the general state of the widget, so the text is filled in by
            // hand.
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = button->text();
            // The contents of a check box or radio button exclude its indicator, so the right
            // element must be asked for or the room would come out too wide.
            const QStyle::SubElement contents = qobject_cast<QCheckBox*>(w)      ? QStyle::SE_CheckBoxContents
                                                : qobject_cast<QRadioButton*>(w) ? QStyle::SE_RadioButtonContents
                                                                                 : QStyle::SE_PushButtonContents;
            const QRect room = style->subElementRect(contents, &opt, button);
            check(w, button->text(), QSize(fm.horizontalAdvance(Shown(button->text())), fm.height()), room.size());
        } else if (auto* group = qobject_cast<QGroupBox*>(w); group && !group->title().isEmpty()) {
            // Asks the style where it would put the title. right() is the last pixel inside the
            // rectangle, hence the + 1: a label ending at pixel 119 needs a group box 120 wide.
            // The height is not checked.
            QStyleOptionGroupBox opt;
            opt.initFrom(group);
            opt.text = group->title();
            opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect label = style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
            check(w, group->title(), QSize(label.right() + 1, 0), group->size());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->text().isEmpty()) {
            // The frame, the text margins and the two pixels a line edit keeps on each side.
            const int frame = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
            const QMargins margins = edit->textMargins();
            // A line edit 100 wide with a frame of 2 and no margins has 100 - 4 - 4 = 92 pixels
            // for its text.
            const QSize room(edit->width() - 2 * frame - margins.left() - margins.right() - 4,
                             edit->height() - 2 * frame - margins.top() - margins.bottom());
            check(w, edit->text(), QSize(fm.horizontalAdvance(edit->text()), fm.height()), room);
        }
    }
    return found;
}

// Relative luminance of an sRGB colour, from 0 for black to 1 for white: each channel is made
// linear first and then weighted by how bright it looks.
double Luminance(const QColor& c)
{
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

// Labels whose text colour is too close to their background's to be read.
QStringList Faint(QWidget* window)
{
    QStringList found;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty())
            continue;
        const QPalette& p = label->palette();
        // Takes the colours by the label's own roles, so a label set to use other roles is judged
        // by what it really shows.
        const double a = Luminance(p.color(label->foregroundRole())), b = Luminance(p.color(label->backgroundRole()));
        // The lighter colour goes on top, so the order of text and background does not matter.
        // Equal colours give 1, black on white gives 1.05 / 0.05 = 21.
        const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        if (contrast < 3.0)
            found << QStringLiteral("\"%1\": contrast %2").arg(label->text()).arg(contrast);
    }
    return found;
}

// Device pixels of a grab, with the window's scale.
QImage Grab(QWidget* w)
{
    // RGB32 has no transparency, so colours can be compared after masking to 24 bits.
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How much of a button's picture, drawn at the button's scale over its bar's
// background, stands out from that background.
double StandingOut(QToolButton* button)
{
    const qreal ratio = button->devicePixelRatioF();
    const QIcon::Mode mode = button->isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap picture = button->icon().pixmap(button->iconSize(), ratio, mode);
    // A 16 x 16 icon at a ratio of 2 must come as 32 x 32 pixels. The 0 returned otherwise is
    // below both limits the test uses, so a picture of the wrong size fails there.
    if (picture.size() != button->iconSize() * ratio)
        return 0; // not drawn at the screen's scale
    QImage image(picture.size(), QImage::Format_RGB32);
    const QColor background = button->palette().color(QPalette::Button);
    // Transparent parts of the picture keep this colour and therefore do not count as standing
    // out.
    image.fill(background);
    QImage drawn = picture.toImage();
    drawn.setDevicePixelRatio(1); // pixel for pixel
    QPainter painter(&image);
    painter.drawImage(0, 0, drawn);
    painter.end();
    int standing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                          std::abs(c.blue() - background.blue());
            // The difference is summed over three channels: a grey 30 levels away from the
            // background gives 90 and is not counted, one 31 levels away gives 93 and is.
            if (d > 90)
                ++standing;
        }
    // The share is of the whole picture, empty parts included. At 32 x 32 there are 1024 pixels,
    // so a limit of 0.15 asks for at least 154 of them.
    return double(standing) / (image.width() * image.height());
}

QPalette DarkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230), disabled(127, 127, 127);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(70, 70, 70));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(30, 30, 30));
    p.setColor(QPalette::Shadow, Qt::black);
    // Must come after the calls above: setColor without a group sets the role for all groups and
    // would overwrite the disabled colour.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

} // namespace

// Runs each test once with the light and once with the dark palette, the parameter being true for
// dark. The tests build windows, measure them with the helpers above and save pictures if a folder
// is given.
class ScaleTest : public AppTest, public ::testing::WithParamInterface<bool> {
protected:
    bool dark() const { return GetParam(); }

    void SetUp() override
    {
        // Style and palette are set before the base class prepares the application, so what it
        // builds has them from the start. Naming the style keeps the measurements independent of
        // the desktop's own.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(dark() ? DarkPalette() : QApplication::style()->standardPalette());
        AppTest::SetUp();
    }

    void TearDown() override
    {
        // The base class finishes while the test's palette is still in force; then the standard
        // one returns, so a dark run does not colour the tests after it.
        AppTest::TearDown();
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // Saves a screenshot named after the palette, the scale and `what`.
    void shoot(QWidget* w, const QString& what)
    {
        // Without the variable no pictures are saved and the tests still make all their checks.
        const QString folder = qEnvironmentVariable("MOZEK_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QString name = QStringLiteral("%1/%2-%3.png").arg(folder, dark() ? "dark" : "light", what);
        // A picture that was asked for but cannot be written fails the test.
        EXPECT_TRUE(Grab(w).save(name)) << name.toStdString();
    }

    // Every text of the window in full, and readable.
    void expectNothingClipped(QWidget* window)
    {
        // Pending layout and style events must run first, or the widgets would be measured at
        // outdated sizes.
        QCoreApplication::processEvents();
        const QStringList clipped = Clipped(window) + Faint(window);
        EXPECT_TRUE(clipped.isEmpty()) << window->objectName().toStdString() << ":\n"
                                       << clipped.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_P(ScaleTest, TheMainWindowTheToolboxAndAProjectWindowShowAllTheirTextsAndPictures)
{
    // Nine frames of 24 x 20; the count of outline pixels further down relies on this frame size.
    TChild* child = project(9, 24, 20);
    child->Modified = true;
    MainForm->UpdateMenuItems();
    child->BorderWidth = 3;
    child->SetViewMode(mozek::Preview);
    // The status text and the value of `square` below both assume this zoom of 2.
    child->ZoomView(2);
    QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    sub->resize(560, 360);
    MainForm->IDTB_ToolboxClick();
    ToolBox->move(MainForm->geometry().right() - ToolBox->width(), MainForm->geometry().top() + 80);
    child->ImageMouseMove(QPoint(30, 12), Qt::NoButton);
    // Waits until the toolbox is really on the display, so that what is measured and grabbed has
    // been laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ToolBox));
    EXPECT_EQ(child->StatusPanels[2]->text(), QStringLiteral("Zoom: 2\u00D7"));

    for (QWidget* w : {static_cast<QWidget*>(MainForm), static_cast<QWidget*>(ToolBox)})
        expectNothingClipped(w);

    // The sheet's crop outlines are on the screen, one sheet pixel a square of
    // zoom x scale device pixels.
    const QImage view = Grab(child->Image);
    // At a scale of 1.5 a sheet pixel covers 2 x 1.5 = 3 device pixels in each direction.
    const int square = qRound(2 * child->Image->devicePixelRatioF());
    // Fatal, because the loops below read `view` at positions worked out from this size.
    ASSERT_EQ(view.size(), QSize(child->Sheet.width(), child->Sheet.height()) * square);
    int outlined = 0;
    for (int y = 0; y < child->Sheet.height(); ++y)
        for (int x = 0; x < child->Sheet.width(); ++x) {
            // An outline's pixel is black or white, whatever lies under it.
            const bool onOutline = child->Outlines.at(x, y);
            const QRgb shown = !onOutline                          ? child->Sheet.pixel(x, y) & 0xFFFFFFu
                               : mozek::OutlineMask::IsDark(x, y) ? 0u
                                                                  : 0xFFFFFFu;
            // Samples the middle of each square, away from its edges: with squares of 3, sheet
            // column 5 covers device pixels 15 to 17 and is read at 16. Stops at the first
            // difference instead of reporting thousands.
            ASSERT_EQ(view.pixel(x * square + square / 2, y * square + square / 2) & 0xFFFFFFu, shown) << x << ", " << y;
            if (x < 24 && y < 20 && onOutline)
                ++outlined;
        }
    // Without this check a sheet with no outlines at all would pass the comparison above.
    EXPECT_GT(outlined, 20) << "the first frame's outline is on the screen";

    // Every tool button's picture, enabled or not, is drawn at the screen's scale
    // and stands out from its bar.
    QList<QToolButton*> buttons;
    // Only direct children of the main window are searched, because the project window has a
    // ToolBar1 of its own. Separators and other widgets on the bars are not tool buttons and drop
    // out at the cast.
    for (QToolBar* bar : {MainForm->findChild<QToolBar*>(QStringLiteral("ToolBar1"), Qt::FindDirectChildrenOnly),
                          child->ToolBar1, child->ToolBar2})
        for (QAction* a : bar->actions())
            if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
                buttons << b;
    // The exact number guards against a bar that was not found in full; adjust it when a button is
    // added or removed.
    ASSERT_EQ(buttons.size(), 17);
    // Disabled pictures are drawn paler, so they only have to pass a lower limit.
    for (QToolButton* b : buttons)
        EXPECT_GT(StandingOut(b), b->isEnabled() ? 0.15 : 0.04) << b->defaultAction()->objectName().toStdString();

    // Reached only if no ASSERT above has failed, since that leaves the test at once.
    shoot(MainForm, QStringLiteral("main"));
    shoot(ToolBox, QStringLiteral("toolbox"));
    shoot(sub, QStringLiteral("project"));
}

TEST_P(ScaleTest, DialogsAndTheImportPanelShowAllTheirTexts)
{
    TChild* importing = MainForm->CreateChild(QStringLiteral("NONAME1"), true);
    importing->LoadImportSheet(writeFrame(QStringLiteral("walk.bmp"), 256, 96));
    qobject_cast<QMdiSubWindow*>(importing->parentWidget())->resize(700, 520);
    // Checks the panel alone; the screenshot below takes in the whole window around it.
    expectNothingClipped(importing->ImportPanel);
    shoot(importing->parentWidget(), QStringLiteral("import"));

    TChild* child = project(1, 40, 30);
    // The crop rectangle lies inside the 40 x 30 frame made just above.
    CropForm->Prepare(*child->Frames[0], {2, 2, 30, 20});
    // Called by hand so that the dialog holds its real settings when its texts are measured;
    // Prepare and Start do the same for the crop and progress dialogs.
    SettingsDlg->FormShow();
    ProgressDlg->Start(10);
    // The dialogs are shown one at a time and hidden again, so none is measured while another
    // covers it.
    for (QWidget* dialog : std::initializer_list<QWidget*>{AboutBox, HintDlg, SettingsDlg, NoForm, CropForm, ProgressDlg}) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        expectNothingClipped(dialog);
        dialog->hide();
    }
}

// The third argument names the two runs, so a failure reads Dark or Light instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Palettes, ScaleTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });
