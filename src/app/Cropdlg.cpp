/*
 * Lets the user draw a crop rectangle on one frame. Mouse signals from the picture go to Outliner,
 * which holds the outline and the drag mode, and each mouse handler ends in ShowState, which
 * brings the window in line with it. Prepare comes before each showing, as it hands over the frame
 * and sets the window's size and zoom. The zoom is kept both in the view and in Outliner, and
 * SetZoom keeps the two equal.
 */
#include "Cropdlg.h"

#include "SheetView.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
QPushButton* AddButton(QWidget* panel, const char* name, const QString& caption, int top)
{
    auto* b = new QPushButton(caption, panel);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(8, top, 89, 25);
    // A dialog's push buttons are auto-default unless told otherwise, and the focused one would
    // then take Enter; with this off, Enter still means OK after a click on Clear.
    b->setAutoDefault(false);
    return b;
}
} // namespace

TCropForm::TCropForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Outline cropping rectangle"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    outer->addLayout(row, 1);

    ImagePanel = new QScrollArea(this);
    ImagePanel->setObjectName(QStringLiteral("ImagePanel"));
    ImagePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ImagePanel->setLineWidth(1);
    ImagePanel->setBackgroundRole(QPalette::Button);
    ImagePanel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wheel turns reach a scroll area through its viewport, so the filter sits there to take them
    // before they scroll.
    ImagePanel->viewport()->installEventFilter(this);
    Image = new SheetView(Outliner.Canvas);
    // Set once: later changes to the outlines are followed by update() alone, in ShowState.
    Image->setOutlines(&Outliner.Outlines);
    Image->setObjectName(QStringLiteral("Image"));
    // Without tracking, moves arrive only while a button is held, and the pointer shape could not
    // follow a plain hover.
    Image->setMouseTracking(true);
    ImagePanel->setWidget(Image);
    row->addWidget(ImagePanel, 1);

    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(QStringLiteral("ButtonPanel"));
    ButtonPanel->setFixedWidth(104);
    BitBtn1 = AddButton(ButtonPanel, "BitBtn1", QStringLiteral("&OK"), 8);
    BitBtn2 = AddButton(ButtonPanel, "BitBtn2", QStringLiteral("&Cancel"), 40);
    IDPB_Clear = AddButton(ButtonPanel, "IDPB_Clear", QStringLiteral("C&lear"), 88);
    BitBtn1->setDefault(true);
    // Not in the tab order: Enter and Esc reach them from anywhere in the dialog.
    BitBtn1->setFocusPolicy(Qt::ClickFocus);
    BitBtn2->setFocusPolicy(Qt::ClickFocus);
    IDPB_Clear->setEnabled(false);
    row->addWidget(ButtonPanel);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(19);
    const int widths[4] = {40, 40, 70, 70};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusBar->addWidget(StatusPanels[i]);
    }
    // The panels are cut off at the window's edge rather than widen it beyond
    // the size it is given for the frame.
    StatusBar->setMinimumWidth(1);
    outer->addWidget(StatusBar);
    ShowStatus();

    // Neither button touches Outliner, so after Cancel GetOutline still returns the rectangle as
    // last drawn; the dialog's result tells whether to use it.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(IDPB_Clear, &QPushButton::clicked, this, &TCropForm::IDPB_ClearClick);
    connect(Image, &SheetView::mousePressed, this, [this](QPoint at) { ImageMouseDown(at); });
    connect(Image, &SheetView::mouseMoved, this, &TCropForm::ImageMouseMove);
    connect(Image, &SheetView::mouseReleased, this, [this] { ImageMouseUp(); });

    auto* zoomIn = new QAction(this);
    // Ctrl+= is added because on many keyboards plus is the shifted equals key.
    zoomIn->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(zoomIn, &QAction::triggered, this, [this] { SetZoom(Image->zoom() + 1); });
    auto* zoomOut = new QAction(this);
    zoomOut->setShortcuts(QKeySequence::ZoomOut);
    connect(zoomOut, &QAction::triggered, this, [this] { SetZoom(Image->zoom() - 1); });
    // A shortcut works only once its action belongs to a widget.
    addActions({zoomIn, zoomOut});
}

// Outliner takes the frame first because SetZoom clamps by the frame size it reports. The scroll
// bars go back to the top left, as an earlier run may have left them elsewhere.
void TCropForm::Prepare(const mozek::Bitmap& frame, const mozek::Rect& start)
{
    // The same palette colour that ImagePanel uses as its background.
    Outliner.Prepare(frame, start, palette().color(QPalette::Button).rgb());
    const mozek::ClientSize client = mozek::CropClientSize(frame.width(), frame.height());
    resize(client.Width, client.Height);
    // Centred after the resize, since rect() must have the final size: on a free area of 1920 by
    // 1040 at the origin, a 600 by 400 dialog moves to 959 - 299 = 660 and 519 - 199 = 320.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    SetZoom(mozek::FitZoom(frame.width(), frame.height()));
    ImagePanel->horizontalScrollBar()->setValue(0);
    ImagePanel->verticalScrollBar()->setValue(0);
    ShowState(true);
}

void TCropForm::ImageMouseDown(QPoint at)
{
    ShowState(Outliner.Press(at.x(), at.y()));
}

// Runs for hovering too, with the left button reported as up, so that DragMode and the pointer
// shape follow the position.
void TCropForm::ImageMouseMove(QPoint at, Qt::MouseButtons buttons)
{
    ShowState(Outliner.Move(at.x(), at.y(), buttons.testFlag(Qt::LeftButton)));
}

void TCropForm::ImageMouseUp()
{
    // The release counts as no change of the picture, so only the pointer shape and Clear are
    // refreshed.
    Outliner.Release();
    ShowState(false);
}

void TCropForm::IDPB_ClearClick()
{
    Outliner.Clear();
    ShowState(true);
}

void TCropForm::ShowStatus()
{
    const auto texts = Outliner.StatusTexts();
    for (int i = 0; i < 4; ++i)
        StatusPanels[i]->setText(QString::fromStdString(texts[size_t(i)]));
}

void TCropForm::UpdateCursor()
{
    // Indexed by DragMode, so the order must match the core's numbering and a new mode needs an
    // entry here: 0 gives the arrow, 5 the vertical arrows, 9 the hand.
    static const Qt::CursorShape shapes[] = {
        Qt::ArrowCursor,     Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
        Qt::SizeVerCursor,   Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeHorCursor,   Qt::PointingHandCursor,
    };
    const Qt::CursorShape shape = shapes[Outliner.DragMode];
    // Compared first because this runs on every mouse move.
    if (Image->cursor().shape() != shape)
        Image->setCursor(shape);
}

void TCropForm::ShowState(bool pictureChanged)
{
    if (pictureChanged) {
        Image->update();
        ShowStatus();
    }
    UpdateCursor();
    IDPB_Clear->setEnabled(Outliner.HasOutline);
}

// Callers may ask for one step too many, as the value is clamped to what the frame allows.
// Outliner gets the zoom read back from the view, so both use the one in force.
void TCropForm::SetZoom(int zoom)
{
    Image->setZoom(mozek::ClampZoom(zoom, Outliner.FrameWidth(), Outliner.FrameHeight()));
    Outliner.Zoom = Image->zoom();
}

bool TCropForm::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl + wheel over the picture zooms instead of scrolling.
    if (watched == ImagePanel->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers().testFlag(Qt::ControlModifier)) {
            // A wheel notch reports 120, so 240 zooms in by two steps and -120 out by one.
            const int steps = wheel->angleDelta().y() / 120;
            if (steps != 0)
                SetZoom(Image->zoom() + steps);
            // Taken even when no step results, so a turn with Ctrl held never scrolls the picture.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
