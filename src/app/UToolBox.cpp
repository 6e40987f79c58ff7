/*
 * Runs the floating window that shows and edits the layout, crop and animation values of one
 * project window, ActiveChild. SetActiveChild picks that window and UpdateData(false) fills the
 * fields from it; edits travel back through IDPB_SetClick, which calls UpdateData(true) and then
 * redraws where the view needs it. On a crop field, Enter, leaving it and its spin button first
 * hold the number within the frame. UpdateData throws when there is no usable project, so the
 * signal handlers that reach it run inside Guarded.
 */
#include "UToolBox.h"

#include "Childwin.h"
#include "Forms.h"
#include "Main.h"
#include "Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

// Set when the row count is edited and cleared by IDPB_SetClick as it redraws the sheet. Being
// static, it is one flag for whichever project is active.
bool TToolBox::LayoutChanged = false;

TToolBox::TToolBox(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Toolbox"));
    // The toolbox never keeps the program running once the main window has gone.
    setAttribute(Qt::WA_QuitOnClose, false);
    BuildControls();
    // A fixed dialog size: 385 x 241, or what the fonts of this desktop need.
    setFixedSize(sizeHint().expandedTo(QSize(385, 241)));
    // Needs the final size set above. On a free area of 1920 x 1040 at the origin, a 385 x 241
    // toolbox goes to (959, 519) - (192, 120) = (767, 399).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TToolBox::BuildControls()
{
    // The event filter is what brings Enter and the loss of focus in these fields to eventFilter.
    auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        e->setMaximumWidth(64);
        e->installEventFilter(this);
        return e;
    };
    auto spin = [this](const char* name) {
        auto* s = new TSpinButton(this);
        s->setObjectName(QLatin1String(name));
        return s;
    };

    auto* viewGroup = new QGroupBox(QStringLiteral("View mode:"), this);
    IDRB_UnCropped = new QRadioButton(QStringLiteral("UnCropped"), viewGroup);
    IDRB_Cropped = new QRadioButton(QStringLiteral("Cropped"), viewGroup);
    IDRB_Preview = new QRadioButton(QStringLiteral("Preview"), viewGroup);
    IDRB_UnCropped->setChecked(true);
    auto* viewLayout = new QVBoxLayout(viewGroup);
    // A view mode applies at once, without Set. The signal is clicked, not toggled, so that
    // setChecked in UpdateData(false) does not write the values back.
    for (QRadioButton* r : {IDRB_UnCropped, IDRB_Cropped, IDRB_Preview}) {
        viewLayout->addWidget(r);
        connect(r, &QRadioButton::clicked, this, [this] { Guarded(this, [this] { UpdateData(true); }); });
    }
    IDRB_UnCropped->setObjectName(QStringLiteral("IDRB_UnCropped"));
    IDRB_Cropped->setObjectName(QStringLiteral("IDRB_Cropped"));
    IDRB_Preview->setObjectName(QStringLiteral("IDRB_Preview"));

    auto* alignGroup = new QGroupBox(QStringLiteral("Alignment:"), this);
    IDED_NoInRow = edit("IDED_NoInRow", QStringLiteral("9"));
    auto* alignLayout = new QHBoxLayout(alignGroup);
    alignLayout->addWidget(new QLabel(QStringLiteral("No in row:"), alignGroup));
    alignLayout->addWidget(IDED_NoInRow);

    auto* animGroup = new QGroupBox(QStringLiteral("Animation:"), this);
    IDED_Interval = edit("IDED_Interval", QStringLiteral("25"));
    IDCB_Loop = new QCheckBox(QStringLiteral("Loop"), animGroup);
    IDCB_Loop->setObjectName(QStringLiteral("IDCB_Loop"));
    IDCB_Loop->setChecked(true);
    auto* animLayout = new QGridLayout(animGroup);
    animLayout->addWidget(new QLabel(QStringLiteral("Interval (milliseconds):"), animGroup), 0, 0);
    animLayout->addWidget(IDED_Interval, 0, 1);
    animLayout->addWidget(IDCB_Loop, 1, 0);

    auto* cropGroup = new QGroupBox(QStringLiteral("Cropping rectangle:"), this);
    IDCH_UseBorder = new QCheckBox(QStringLiteral("Use Border"), cropGroup);
    IDCH_UseBorder->setObjectName(QStringLiteral("IDCH_UseBorder"));
    IDCH_UseBorder->setChecked(true);
    IDED_Border = edit("IDED_Border", QStringLiteral("0"));
    IDSB_Border = spin("IDSB_Border");
    IDED_X = edit("IDED_X", QStringLiteral("0"));
    IDED_Y = edit("IDED_Y", QStringLiteral("0"));
    IDED_Width = edit("IDED_Width", QStringLiteral("1"));
    IDED_Height = edit("IDED_Height", QStringLiteral("1"));
    IDSB_X = spin("IDSB_X");
    IDSB_Y = spin("IDSB_Y");
    IDSB_Width = spin("IDSB_Width");
    IDSB_Height = spin("IDSB_Height");
    IDPB_DrawRect = new QPushButton(QStringLiteral("Outline..."), cropGroup);
    IDPB_DrawRect->setObjectName(QStringLiteral("IDPB_DrawRect"));
    auto* cropLayout = new QGridLayout(cropGroup);
    cropLayout->addWidget(IDCH_UseBorder, 0, 0);
    cropLayout->addWidget(IDED_Border, 0, 1);
    cropLayout->addWidget(IDSB_Border, 0, 2);
    const std::pair<const char*, std::pair<QLineEdit*, TSpinButton*>> rows[] = {
        {"X:", {IDED_X, IDSB_X}}, {"Y:", {IDED_Y, IDSB_Y}}, {"Width:", {IDED_Width, IDSB_Width}},
        {"Height:", {IDED_Height, IDSB_Height}}};
    int row = 1;
    for (const auto& [label, pair] : rows) {
        cropLayout->addWidget(new QLabel(QLatin1String(label), cropGroup), row, 0);
        cropLayout->addWidget(pair.first, row, 1);
        cropLayout->addWidget(pair.second, row, 2);
        ++row;
    }
    cropLayout->addWidget(IDPB_DrawRect, row, 0, 1, 3);

    IDPB_Set = new QPushButton(QStringLiteral("Set"), this);
    IDPB_Set->setObjectName(QStringLiteral("IDPB_Set"));
    IDPB_Close = new QPushButton(QStringLiteral("&Close"), this);
    IDPB_Close->setObjectName(QStringLiteral("IDPB_Close"));
    for (QPushButton* b : {IDPB_DrawRect, IDPB_Set, IDPB_Close})
        b->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    left->addWidget(viewGroup);
    left->addWidget(alignGroup);
    left->addWidget(animGroup);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(cropGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(IDPB_Set);
    buttons->addWidget(IDPB_Close);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->addLayout(left);
    top->addLayout(right);

    // Tab visits the text fields first; their spin buttons follow only after the Outline button.
    QWidget* const order[] = {IDRB_UnCropped, IDRB_Cropped, IDRB_Preview, IDED_NoInRow, IDED_Interval,
                                    IDCB_Loop, IDCH_UseBorder, IDED_Border, IDED_X, IDED_Y, IDED_Width, IDED_Height,
                                    IDPB_DrawRect, IDSB_Border, IDSB_X, IDSB_Y, IDSB_Width, IDSB_Height, IDPB_Set,
                                    IDPB_Close};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    PopupMenu1 = new QMenu(this);
    Stayontop = PopupMenu1->addAction(QStringLiteral("&Stay on top"));
    Stayontop->setObjectName(QStringLiteral("Stayontop"));
    Stayontop->setCheckable(true);

    // Wraps a handler so that what it throws ends in Guarded and does not run through Qt's signal
    // dispatch. The handler is captured by copy because the connection outlives this method.
    auto guarded = [this](auto&& f) { return [this, f] { Guarded(this, f); }; };
    // Only the row count asks for a new sheet layout. Unlike clicked, textChanged also fires when
    // code sets the text, hence the blockers and showing_ in UpdateData.
    connect(IDED_NoInRow, &QLineEdit::textChanged, this, [this] { MarkModified(true); });
    for (QLineEdit* e : {IDED_Border, IDED_X, IDED_Interval})
        connect(e, &QLineEdit::textChanged, this, [this] { MarkModified(false); });
    connect(IDCB_Loop, &QCheckBox::clicked, this, [this] { MarkModified(false); });
    // The fields are switched before the values are applied, so they match the check box even if
    // IDPB_SetClick throws.
    connect(IDCH_UseBorder, &QCheckBox::clicked, this, guarded([this] {
                MarkModified(false);
                EnableCropFields();
                IDPB_SetClick();
            }));
    connect(IDPB_Set, &QPushButton::clicked, this, guarded([this] { IDPB_SetClick(); }));
    connect(IDPB_Close, &QPushButton::clicked, this, &QWidget::hide);
    connect(IDPB_DrawRect, &QPushButton::clicked, this, guarded([this] { IDPB_DrawRectClick(); }));
    connect(Stayontop, &QAction::triggered, this, [this] { StayontopClick(); });

    const std::pair<TSpinButton*, QLineEdit*> spins[] = {
        {IDSB_X, IDED_X}, {IDSB_Y, IDED_Y}, {IDSB_Width, IDED_Width}, {IDSB_Height, IDED_Height}, {IDSB_Border, IDED_Border}};
    // The plain copy of the pointer is there because lambdas could not capture a structured
    // binding before C++20.
    for (const auto& [s, e] : spins) {
        QLineEdit* field = e;
        connect(s, &TSpinButton::upClicked, this, guarded([this, field] { Spin(field, +1); }));
        connect(s, &TSpinButton::downClicked, this, guarded([this, field] { Spin(field, -1); }));
    }
}

void TToolBox::SetActiveChild(TChild* child)
{
    // A window in import mode holds a tiled bitmap, not a sheet to recompose;
    // one being exported keeps its layout until the export ends.
    if (child == ActiveChild || (child && (child->Importing || child->Exporting())))
        return;
    // Set before UpdateData, which reads it. A window refused above leaves the former project and
    // its values in place.
    ActiveChild = child;
    UpdateData(false);
}

void TToolBox::ReleaseChild(TChild* child)
{
    // The fields keep their last values: with no project to show, UpdateData would throw.
    if (child == ActiveChild)
        ActiveChild = nullptr;
}

// Copies all values one way: from the project to the fields, or with `apply` from the fields to
// the project. Both ways throw EInvalidChild without a usable project, but only after the menu
// items have been refreshed.
void TToolBox::UpdateData(bool apply)
{
    if (MainForm)
        MainForm->UpdateMenuItems();
    if (!ActiveChild || ActiveChild->Importing || ActiveChild->Exporting())
        throw EInvalidChild();
    TChild& p = *ActiveChild;

    if (!apply) {
        // Showing a project's values is not an edit: no reaction runs.
        showing_ = true;
        // These are the fields whose textChanged is connected. The blockers last until the return
        // below; the check boxes and radio buttons need none, as setChecked does not emit clicked.
        const QSignalBlocker blockers[] = {QSignalBlocker(IDED_Border), QSignalBlocker(IDED_NoInRow),
                                           QSignalBlocker(IDED_X), QSignalBlocker(IDED_Interval)};
        PutNumber(IDED_Border, p.BorderWidth);
        PutNumber(IDED_NoInRow, p.NoInRow);
        IDCH_UseBorder->setChecked(p.UseBorder);
        PutNumber(IDED_X, p.CropX);
        PutNumber(IDED_Y, p.CropY);
        PutNumber(IDED_Width, p.CropWidth);
        PutNumber(IDED_Height, p.CropHeight);
        PutNumber(IDED_Interval, p.Interval);
        IDCB_Loop->setChecked(p.Loop);
        (p.ViewMode == mozek::UnCropped ? IDRB_UnCropped
         : p.ViewMode == mozek::Cropped ? IDRB_Cropped
                                        : IDRB_Preview)
            ->setChecked(true);
        showing_ = false;
        EnableCropFields();
        return;
    }

    // Named after the fields that changed: "Undo Crop", "Undo View Mode".
    const TChild::EditStep step(p, QString());
    // The step above stays alive to the end of the method, so every assignment from here on falls
    // within it.
    p.BorderWidth = FieldNumber(IDED_Border);
    // Read into a local first, so that a refused count such as 0 never reaches the project.
    const int32_t perRow = FieldNumber(IDED_NoInRow);
    if (perRow < 1) {
        // The sheet needs at least one frame per row; show what the project has.
        const QSignalBlocker block(IDED_NoInRow);
        PutNumber(IDED_NoInRow, p.NoInRow);
        throw mozek::Error("No in row must be at least 1, not " + std::to_string(perRow));
    }
    p.NoInRow = perRow;
    p.UseBorder = IDCH_UseBorder->isChecked();
    p.CropX = FieldNumber(IDED_X);
    p.CropY = FieldNumber(IDED_Y);
    p.CropWidth = FieldNumber(IDED_Width);
    p.CropHeight = FieldNumber(IDED_Height);
    p.SetInterval(FieldNumber(IDED_Interval));
    p.Loop = IDCB_Loop->isChecked();
    // Comes last, so that SetViewMode already finds the new border and crop values in the project.
    p.SetViewMode(IDRB_UnCropped->isChecked() ? mozek::UnCropped
                  : IDRB_Cropped->isChecked() ? mozek::Cropped
                                              : mozek::Preview);
}

void TToolBox::EnableCropFields()
{
    // Border and rectangle exclude each other. The check box decides, not the project, so this
    // also holds before the values are applied.
    const bool border = IDCH_UseBorder->isChecked();
    IDED_Border->setEnabled(border);
    IDSB_Border->setEnabled(border);
    for (QWidget* w : std::initializer_list<QWidget*>{IDED_X, IDED_Y, IDED_Width, IDED_Height, IDSB_X, IDSB_Y,
                                                      IDSB_Width, IDSB_Height})
        w->setEnabled(!border);
}

void TToolBox::MarkModified(bool layout)
{
    // Without a project there is nothing to mark. The number itself stays in the field until
    // UpdateData(true) stores it.
    if (showing_ || !ActiveChild)
        return;
    ActiveChild->Modified = true;
    if (layout)
        LayoutChanged = true;
}

// Brings one crop field into range, changing no other field, and then applies the values of the
// whole toolbox.
void TToolBox::CheckCropField(QLineEdit* field)
{
    if (!ActiveChild)
        return;
    TChild& p = *ActiveChild;
    int32_t v = 0, partner = 0;

    // The border lies on both sides and must leave at least 2 pixels: in a 32 x 20 frame 12 is too
    // much, as 24 > 18, and becomes (20 - 2) / 2 = 9. Doubling in 64 bits keeps huge entries from
    // overflowing.
    if (field == IDED_Border) {
        if (!TryFieldNumber(field, v)) {
            PutNumber(field, p.BorderWidth);
        } else if (v < 0) {
            PutNumber(field, 0);
        } else if (2 * int64_t(v) > int64_t(p.FrameWidth) - 2 || 2 * int64_t(v) > int64_t(p.FrameHeight) - 2) {
            // Never below 0, also for frames too small to leave a 2 x 2 inside.
            PutNumber(field, std::max(0, (std::min(p.FrameWidth, p.FrameHeight) - 2) / 2));
        }
    } else {
        // A position and a size on the same axis limit each other. With width 10 in a frame 32
        // wide, X = 30 ends at 40 and is pulled back to 22. A position may be 0, a size must be at
        // least 1.
        const bool horizontal = field == IDED_X || field == IDED_Width;
        const bool origin = field == IDED_X || field == IDED_Y;
        QLineEdit* other = field == IDED_X ? IDED_Width : field == IDED_Width ? IDED_X : field == IDED_Y ? IDED_Height : IDED_Y;
        const int32_t extent = horizontal ? p.FrameWidth : p.FrameHeight;
        const int32_t lower = origin ? 0 : 1;
        if (!TryFieldNumber(field, v) || !TryFieldNumber(other, partner)) {
            // With either number unreadable no limit can be worked out, so this field returns to
            // the project's crop rectangle; the partner's text is left alone.
            const mozek::Rect r = p.GetCropRect();
            PutNumber(field, field == IDED_X ? r.Left : field == IDED_Y ? r.Top : field == IDED_Width ? r.width() : r.height());
        } else if (v < lower) {
            PutNumber(field, lower);
        } else if (int64_t(v) + partner > extent) {
            // Kept at the lower limit when the partner alone is wider than the frame.
            PutNumber(field, int32_t(std::max<int64_t>(lower, int64_t(extent) - partner)));
        }
    }
    // Without frames there is no sheet to redraw, and the corrected number just stays in the
    // field.
    if (p.FrameCount > 0)
        IDPB_SetClick();
}

void TToolBox::IDED_XExit()
{
    CheckCropField(IDED_X);
}

void TToolBox::IDED_YExit()
{
    CheckCropField(IDED_Y);
}

void TToolBox::IDED_WidthExit()
{
    CheckCropField(IDED_Width);
}

void TToolBox::IDED_HeightExit()
{
    CheckCropField(IDED_Height);
}

void TToolBox::IDED_BorderExit()
{
    CheckCropField(IDED_Border);
}

// The row count and the interval skip the crop check; a row count below 1 is refused later, in
// UpdateData. The text is selected only if nothing throws, ready to be typed over.
void TToolBox::IDED_KeyDown(QLineEdit* field)
{
    if (field == IDED_X || field == IDED_Y || field == IDED_Width || field == IDED_Height || field == IDED_Border)
        CheckCropField(field);
    IDPB_SetClick();
    field->selectAll();
}

// Unlike CheckCropField, a step out of range is dropped, not clamped: with X = 22 and width 10 in
// a frame 32 wide, up would end at 33, so X stays 22.
void TToolBox::Spin(QLineEdit* field, int step)
{
    if (!ActiveChild)
        return;
    TChild& p = *ActiveChild;
    auto read = [](QLineEdit* e) { return int64_t(FieldNumber(e)); };
    // In 64 bits, a step up from the largest 32-bit number does not wrap round but fails the range
    // check.
    const int64_t v = read(field) + step;
    bool accepted = false;
    if (field == IDED_X)
        accepted = v >= 0 && v + FieldNumber(IDED_Width) <= p.FrameWidth;
    else if (field == IDED_Y)
        accepted = v >= 0 && v + FieldNumber(IDED_Height) <= p.FrameHeight;
    else if (field == IDED_Width)
        accepted = v >= 1 && FieldNumber(IDED_X) + v <= p.FrameWidth;
    else if (field == IDED_Height)
        accepted = v >= 1 && FieldNumber(IDED_Y) + v <= p.FrameHeight;
    else
        accepted = v >= 0 && 2 * v <= int64_t(p.FrameWidth) - 2 && 2 * v <= int64_t(p.FrameHeight) - 2;
    if (!accepted)
        return;
    PutNumber(field, int32_t(v));
    // In the other views, unless an animation runs, the number waits in the field until the values
    // are next applied.
    if (ActiveChild && (ActiveChild->ViewMode == mozek::Preview || ActiveChild->Animating))
        IDPB_SetClick();
}

void TToolBox::IDPB_SetClick()
{
    // Counts attempts: a run that UpdateData ends by throwing is included.
    ++SetRuns;
    UpdateData(true);
    // UpdateData has thrown if there was no project, so the pointer is not null here.
    TChild& p = *ActiveChild;
    // Tested after UpdateData, so the newly chosen view mode counts. The uncropped view does not
    // depend on the crop values and is redrawn only for a new row count.
    if (LayoutChanged || p.ViewMode == mozek::Cropped) {
        LayoutChanged = false;
        p.RedrawSheet();
    } else if (p.ViewMode == mozek::Preview) {
        p.DrawCropOutlines(false, true);
        p.DrawCropOutlines(true, false);
    }
}

void TToolBox::IDPB_DrawRectClick()
{
    if (!ActiveChild)
        throw EInvalidChild();
    // As the dialog closes the window manager hands the focus to its parent,
    // the main window, and raises that over the toolbox: the toolbox comes
    // back in front, OK or Cancel.
    const auto backInFront = qScopeGuard([this, wasVisible = isVisible()] {
        // A toolbox that was hidden before the dialog, or has been hidden since, stays hidden.
        if (wasVisible && isVisible()) {
            raise();
            activateWindow();
        }
    });
    // Goes in as the current crop and comes back as the chosen one; on a false result the fields
    // stay untouched.
    mozek::Rect r = ActiveChild->GetCropRect();
    if (!ActiveChild->OutlineCropRect(r))
        return;
    PutNumber(IDED_X, r.Left);
    PutNumber(IDED_Y, r.Top);
    PutNumber(IDED_Width, r.width());
    PutNumber(IDED_Height, r.height());
    // A drawn rectangle replaces the border. setChecked does not emit clicked, so the steps of
    // that handler are repeated here.
    if (IDCH_UseBorder->isChecked()) {
        IDCH_UseBorder->setChecked(false);
        MarkModified(false);
        EnableCropFields();
        IDPB_SetClick();
    }
    EnableCropFields();
    IDPB_SetClick();
}

void TToolBox::SetStayOnTop(bool onTop)
{
    Stayontop->setChecked(onTop);
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Qt hides a window when its flags change, so visibility is read first and restored after. The
    // early return above spares an unchanged toolbox this.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show();
}

void TToolBox::StayontopClick()
{
    // The action has already toggled its check mark.
    SetStayOnTop(Stayontop->isChecked());
}

bool TToolBox::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return QWidget::eventFilter(watched, event);
    // Enter ends here and does not reach the field; other events go on to it, focus loss included.
    if (IsEnterKey(event)) {
        Guarded(this, [this, field] { IDED_KeyDown(field); });
        return true;
    }
    if (event->type() == QEvent::FocusOut) {
        // Only a move to another control of the toolbox counts as leaving the field.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a menu leaves a half-typed number as it is.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (field == IDED_X)
                Guarded(this, [this] { IDED_XExit(); });
            else if (field == IDED_Y)
                Guarded(this, [this] { IDED_YExit(); });
            else if (field == IDED_Width)
                Guarded(this, [this] { IDED_WidthExit(); });
            else if (field == IDED_Height)
                Guarded(this, [this] { IDED_HeightExit(); });
            else if (field == IDED_Border)
                Guarded(this, [this] { IDED_BorderExit(); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TToolBox::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
}

void TToolBox::closeEvent(QCloseEvent* event)
{
    // Closing only hides the toolbox, like its Close button; the fields and the active project are
    // kept.
    hide();
    event->accept();
}
