/*
 * Runs a small window that shows one tip at a time, with buttons to step through them. When the
 * program shows it, showEvent calls FormShow, which loads the check box from AppSettings, fills
 * HintList and picks the first tip. From then on the buttons move HintIndex and ShowHint puts the
 * text on display. The check box goes back to AppSettings through the OK button alone.
 */
#include "HintsDlg.h"

#include "Forms.h"
#include "Look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <chrono>
#include <random>

THintDlg::THintDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HintDlg"));
    setWindowTitle(QStringLiteral("Hint"));
    // setWindowFlags hides a window that is already on screen, so the flags are set here, before
    // the first showing.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Did you know that you can:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = Label1->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    Label1->setFont(big);
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, HeadingBlue(blue));
    Label1->setPalette(blue);
    layout->addWidget(Label1);

    IDMM_Hint = new QPlainTextEdit(this);
    IDMM_Hint->setObjectName(QStringLiteral("IDMM_Hint"));
    IDMM_Hint->setReadOnly(true);
    IDMM_Hint->setAccessibleName(QStringLiteral("Hint"));
    IDMM_Hint->setFixedSize(340, 80);
    // Lets eventFilter see the text box's focus events, which it still gets while read-only.
    IDMM_Hint->installEventFilter(this);
    layout->addWidget(IDMM_Hint);

    IDCH_ShowHints = new QCheckBox(QStringLiteral("Show hints at startup"), this);
    IDCH_ShowHints->setObjectName(QStringLiteral("IDCH_ShowHints"));
    layout->addWidget(IDCH_ShowHints);

    auto* buttons = new QHBoxLayout;
    IDPB_Next = new QPushButton(QStringLiteral("&Next"), this);
    IDPB_Next->setObjectName(QStringLiteral("IDPB_Next"));
    IDPB_Previous = new QPushButton(QStringLiteral("&Previous"), this);
    IDPB_Previous->setObjectName(QStringLiteral("IDPB_Previous"));
    IDPB_Ok = new QPushButton(QStringLiteral("&OK"), this);
    IDPB_Ok->setObjectName(QStringLiteral("IDPB_Ok"));
    IDPB_Ok->setDefault(true);
    buttons->addWidget(IDPB_Previous);
    buttons->addWidget(IDPB_Next);
    buttons->addStretch(1);
    buttons->addWidget(IDPB_Ok);
    layout->addLayout(buttons);
    // Holds the window to the size its layout asks for, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    IDPB_Ok->setFocus();

    connect(IDPB_Next, &QPushButton::clicked, this, &THintDlg::IDPB_NextClick);
    connect(IDPB_Previous, &QPushButton::clicked, this, &THintDlg::IDPB_PreviousClick);
    connect(IDPB_Ok, &QPushButton::clicked, this, &THintDlg::IDPB_OkClick);
}

void THintDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Coming back from a minimized desktop is no new showing.
    if (!event->spontaneous())
        FormShow();
}

void THintDlg::FormShow()
{
    // Read again at each showing, so a tick that was changed but not confirmed with OK is gone the
    // next time.
    IDCH_ShowHints->setChecked(AppSettings.ShowHintsAtStartUp);
    HintList = {
        QStringLiteral("drag 'n' drop files with Mozek 2.0."),
        QStringLiteral("move bitmaps in the listbox by selecting them with the left mouse button and dragging them "
                       "with the right."),
        QStringLiteral("outline and edit the cropping rectangle with the mouse."),
        QStringLiteral("quickly move your image around by clicking on it with the left mouse button and then dragging "
                       "it."),
        QStringLiteral("sort and rearrange the order of your bitmaps with the buttons above the list box."),
        QStringLiteral("also view these hints after startup in the Help/Hints menu."),
        QStringLiteral("choose wich bitmap to use when outlining the cropping rectangle by first selecting it in the "
                       "list box."),
        QStringLiteral("delete bitmaps by selecting them in the listbox and pressing the delete key or pushing the "
                       "rightmost button above the list box."),
        QStringLiteral("make the toolbox stay on top by clicking on it with the right mouse button and selecting "
                       "\"Stay On Top\"."),
        QStringLiteral("change the cropping rectangle while the animation is running."),
        QStringLiteral("strike enter while editing the crop rectangle to set the new value."),
        QStringLiteral("choose which bitmaps to exclude from the animation by simply selecting them in the list box."),
        QStringLiteral("import an already tiled sprite or animation by selecting File/Import."),
        QStringLiteral("have Mozek save your desktop on exit by checking 'Save desktop on exit' in the Environment "
                       "Settings."),
    };
    // Seeded from the clock, cut down to the width of unsigned, so that showings at different
    // times start from different tips.
    std::mt19937 random(unsigned(std::chrono::system_clock::now().time_since_epoch().count()));
    // Both ends of the distribution are inclusive, hence the size less one: the fourteen hints
    // above give 0 to 13. The list must be filled by now, as an empty one would make the range 0
    // to -1.
    HintIndex = std::uniform_int_distribution<int>(0, int(HintList.size()) - 1)(random);
    // Steps on from the random index and displays the result. As 13 wraps to 0, each hint stays
    // equally likely to come first.
    IDPB_NextClick();
    activateWindow();
}

void THintDlg::ShowHint()
{
    // value() gives an empty string for an index outside the list, so an empty list merely clears
    // the text.
    IDMM_Hint->setPlainText(HintList.value(HintIndex));
}

void THintDlg::IDPB_NextClick()
{
    // With an empty list the remainder below would divide by zero.
    if (HintList.isEmpty())
        return;
    HintIndex = (HintIndex + 1) % int(HintList.size());
    ShowHint();
}

void THintDlg::IDPB_PreviousClick()
{
    // Stops at the first hint, whereas Next wraps round: Previous at 0 shows 0 again, while Next
    // at 13 goes to 0.
    HintIndex = qMax(HintIndex - 1, 0);
    ShowHint();
}

void THintDlg::IDPB_OkClick()
{
    AppSettings.ShowHintsAtStartUp = IDCH_ShowHints->isChecked();
    close();
}

void THintDlg::IDMM_HintEnter()
{
    // Focus that enters the text box, by key or by mouse, moves straight on to Next.
    IDPB_Next->setFocus(Qt::OtherFocusReason);
}

bool THintDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on and not swallowed, so the text box still does its own focus handling.
    if (watched == IDMM_Hint && event->type() == QEvent::FocusIn)
        IDMM_HintEnter();
    return QDialog::eventFilter(watched, event);
}
