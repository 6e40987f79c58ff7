/*
 * Lets the user set the grid by which a picture is cut into frames on import. The fields hold
 * text, while the child window holds the grid in force: SetImportValues carries the fields to the
 * child and ShowImportValues goes the other way. An arrow button steps the child's value, writes
 * it to its field and applies the grid. Enter, or leaving a field, goes through FieldDone, which
 * checks that one field and then applies all. Handlers that read field text run inside Guarded.
 */
#include "ImportPanel.h"

#include "Childwin.h"
#include "Fields.h"
#include "Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>

// The child is held by reference and has to outlive the panel.
TImportPanel::TImportPanel(TChild& child, QWidget* parent) : QWidget(parent), child_(child)
{
    setObjectName(QStringLiteral("ImportPanel"));
    setFixedWidth(194);
    BuildControls();
}

void TImportPanel::BuildControls()
{
    auto edit = [this](QWidget* group, const char* name, const QString& text) {
        auto* e = new QLineEdit(text, group);
        e->setObjectName(QLatin1String(name));
        // Without this filter neither Enter nor leaving the field would lead to FieldDone.
        e->installEventFilter(this);
        return e;
    };
    auto spin = [](QWidget* group, const char* name) {
        auto* s = new TSpinButton(group);
        s->setObjectName(QLatin1String(name));
        return s;
    };
    // A label names its field for screen readers too.
    auto row = [](QGridLayout* grid, int at, const QString& label, QLineEdit* field, QWidget* spinner = nullptr) {
        auto* l = new QLabel(label, field->parentWidget());
        l->setBuddy(field);
        grid->addWidget(l, at, 0);
        grid->addWidget(field, at, 1);
        if (spinner)
            grid->addWidget(spinner, at, 2);
    };

    auto* tiling = new QGroupBox(QStringLiteral("Tiling Information:"), this);
    // The starting texts of the grid fields stand until ShowImportValues puts the child's numbers
    // in their place.
    IDED_NoInRow = edit(tiling, "IDED_NoInRow", QStringLiteral("8"));
    IDED_NoOfRows = edit(tiling, "IDED_NoOfRows", QStringLiteral("3"));
    auto* tilingLayout = new QGridLayout(tiling);
    row(tilingLayout, 0, QStringLiteral("No in row:"), IDED_NoInRow);
    row(tilingLayout, 1, QStringLiteral("No of rows:"), IDED_NoOfRows);

    auto* extents = new QGroupBox(QStringLiteral("Image Extents:"), this);
    IDED_X = edit(extents, "IDED_X", QStringLiteral("0"));
    IDED_Y = edit(extents, "IDED_Y", QStringLiteral("0"));
    IDED_Width = edit(extents, "IDED_Width", QStringLiteral("1"));
    IDED_Height = edit(extents, "IDED_Height", QStringLiteral("1"));
    IDSB_X = spin(extents, "IDSB_X");
    IDSB_Y = spin(extents, "IDSB_Y");
    IDSB_Width = spin(extents, "IDSB_Width");
    IDSB_Height = spin(extents, "IDSB_Height");
    auto* extentsLayout = new QGridLayout(extents);
    row(extentsLayout, 0, QStringLiteral("X:"), IDED_X, IDSB_X);
    row(extentsLayout, 1, QStringLiteral("Y:"), IDED_Y, IDSB_Y);
    row(extentsLayout, 2, QStringLiteral("Width:"), IDED_Width, IDSB_Width);
    row(extentsLayout, 3, QStringLiteral("Height:"), IDED_Height, IDSB_Height);

    auto* frames = new QGroupBox(QStringLiteral("Max Number of Frames: "), this);
    IDCH_ImportLetMozekCalculate = new QCheckBox(QStringLiteral("Let Mozek calculate"), frames);
    IDCH_ImportLetMozekCalculate->setObjectName(QStringLiteral("IDCH_ImportLetMozekCalculate"));
    IDCH_ImportLetMozekCalculate->setChecked(true);
    IDED_ImportNoOfFrames = edit(frames, "IDED_ImportNoOfFrames", QStringLiteral("0"));
    // The box's handler listens for clicked, which setChecked does not send, so the field is
    // disabled by hand to match the tick.
    IDED_ImportNoOfFrames->setEnabled(false);
    auto* framesLayout = new QGridLayout(frames);
    framesLayout->addWidget(IDCH_ImportLetMozekCalculate, 0, 0, 1, 2);
    row(framesLayout, 1, QStringLiteral("No Frames:"), IDED_ImportNoOfFrames);

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        // Three to a row in the panel's width, whatever the style's minimum.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        return b;
    };
    IDPB_SetImportValues = button("IDPB_SetImportValues", QStringLiteral("&Set"));
    IDED_ImportOK = button("IDED_ImportOK", QStringLiteral("&OK"));
    IDED_CancelImport = button("IDED_CancelImport", QStringLiteral("&Cancel"));
    auto* strip = new QHBoxLayout;
    strip->setSpacing(4);
    for (QPushButton* b : {IDPB_SetImportValues, IDED_ImportOK, IDED_CancelImport})
        strip->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tiling);
    layout->addWidget(extents);
    layout->addWidget(frames);
    layout->addStretch(1);
    layout->addLayout(strip);

    // Qt links the tab order pair by pair, so this array is the whole sequence, with each spinner
    // right after its field. A control added to the panel needs its place here as well.
    QWidget* const order[] = {IDED_NoInRow, IDED_NoOfRows, IDED_X, IDSB_X, IDED_Y, IDSB_Y, IDED_Width, IDSB_Width,
                              IDED_Height, IDSB_Height, IDCH_ImportLetMozekCalculate, IDED_ImportNoOfFrames,
                              IDPB_SetImportValues, IDED_ImportOK, IDED_CancelImport};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Wraps a handler so that it runs inside Guarded. The handler is copied into the returned
    // lambda, because it is called long after this expression has ended.
    auto guarded = [this](auto&& f) { return [this, f] { Guarded(this, f); }; };
    const std::pair<TSpinButton*, void (TImportPanel::*)(int)> spins[] = {
        {IDSB_X, &TImportPanel::StepImportX}, {IDSB_Y, &TImportPanel::StepImportY},
        {IDSB_Width, &TImportPanel::StepImportWidth}, {IDSB_Height, &TImportPanel::StepImportHeight}};
    for (const auto& [s, step] : spins) {
        // C++17 does not let a lambda capture a structured binding, so the step is copied to a
        // plain variable first.
        const auto handler = step;
        connect(s, &TSpinButton::upClicked, this, guarded([this, handler] { (this->*handler)(+1); }));
        connect(s, &TSpinButton::downClicked, this, guarded([this, handler] { (this->*handler)(-1); }));
    }
    // Neither this handler nor Cancel reads a number from a field, so both are connected without
    // Guarded.
    connect(IDCH_ImportLetMozekCalculate, &QCheckBox::clicked, this, [this] { IDCH_ImportLetMozekCalculateClick(); });
    connect(IDPB_SetImportValues, &QPushButton::clicked, this, guarded([this] { IDPB_SetImportValuesClick(); }));
    connect(IDED_ImportOK, &QPushButton::clicked, this, guarded([this] { IDED_ImportOKClick(); }));
    connect(IDED_CancelImport, &QPushButton::clicked, this, [this] { IDED_CancelImportClick(); });
    // Esc cancels the import only from within the panel, where the user is at it;
    // elsewhere in the window it does nothing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { IDED_CancelImportClick(); });
}

mozek::ImportGrid TImportPanel::ReadImportValues() const
{
    // Filled by position: the order must stay that of ImportGrid's members, with the origin and
    // size before the two counts.
    return mozek::ImportGrid{FieldNumber(IDED_X),      FieldNumber(IDED_Y),       FieldNumber(IDED_Width),
                             FieldNumber(IDED_Height), FieldNumber(IDED_NoInRow), FieldNumber(IDED_NoOfRows)};
}

void TImportPanel::ShowImportValues()
{
    const mozek::ImportGrid g = child_.ImportArea();
    const std::pair<QLineEdit*, int32_t> fields[] = {{IDED_X, g.X},         {IDED_Y, g.Y},
                                                     {IDED_Width, g.Width}, {IDED_Height, g.Height},
                                                     {IDED_NoInRow, g.NoInRow}, {IDED_NoOfRows, g.NoOfRows}};
    for (const auto& [field, value] : fields) {
        // Holds back the field's signals while it is filled from code; the blocker lets go at the
        // end of each pass.
        const QSignalBlocker block(field);
        PutNumber(field, value);
    }
}

void TImportPanel::SetImportValues()
{
    // This object lives until the method returns, so it spans the change of the grid and the
    // rewriting of the fields.
    const TChild::EditStep step(child_, QStringLiteral("Import Grid"));
    // Read in full before the grid on the picture changes, so that a text that is
    // no number leaves the last good grid drawn.
    child_.SetImportGrid(ReadImportValues());
    // Taken back from the child, so that the fields show the size it holds after the call and not
    // merely what was typed.
    PutNumber(IDED_Width, child_.ImportWidth);
    PutNumber(IDED_Height, child_.ImportHeight);
}

namespace {
void Correct(QLineEdit* field, int32_t was, int32_t now)
{
    // A number that passes its check unchanged leaves the text as typed; only a corrected one is
    // written.
    if (now != was)
        PutNumber(field, now);
}
} // namespace

void TImportPanel::CheckImportNoInRow()
{
    const int32_t v = FieldNumber(IDED_NoInRow);
    Correct(IDED_NoInRow, v, mozek::CheckImportCount(v));
}

void TImportPanel::CheckImportNoOfRows()
{
    const int32_t v = FieldNumber(IDED_NoOfRows);
    Correct(IDED_NoOfRows, v, mozek::CheckImportCount(v));
}

void TImportPanel::CheckImportX()
{
    // Uses the width as its field reads now, not the child's, so both texts must be numbers for
    // this check.
    const int32_t x = FieldNumber(IDED_X), width = FieldNumber(IDED_Width);
    Correct(IDED_X, x, mozek::CheckImportOrigin(x, width, child_.Sheet.width()));
}

void TImportPanel::CheckImportY()
{
    const int32_t y = FieldNumber(IDED_Y), height = FieldNumber(IDED_Height);
    Correct(IDED_Y, y, mozek::CheckImportOrigin(y, height, child_.Sheet.height()));
}

void TImportPanel::CheckImportWidth()
{
    // The counterpart of CheckImportX: there the origin is corrected against the width, here the
    // width against the origin. Which of the two gives way thus depends on the field the user has
    // finished.
    const int32_t width = FieldNumber(IDED_Width), x = FieldNumber(IDED_X);
    Correct(IDED_Width, width, mozek::CheckImportSize(width, x, child_.Sheet.width()));
}

void TImportPanel::CheckImportHeight()
{
    const int32_t height = FieldNumber(IDED_Height), y = FieldNumber(IDED_Y);
    Correct(IDED_Height, height, mozek::CheckImportSize(height, y, child_.Sheet.height()));
}

void TImportPanel::CheckImportNoOfFrames()
{
    // The limit is the tile count of the child's grid as last applied; FieldDone applies the
    // fields only after this check.
    const int32_t v = FieldNumber(IDED_ImportNoOfFrames);
    Correct(IDED_ImportNoOfFrames, v, mozek::CheckImportNoOfFrames(v, child_.ImportArea().Tiles()));
}

void TImportPanel::StepImportX(int direction)
{
    // Steps from the child's value and not from the text, so a number typed but not applied is
    // passed over. An empty result means there is no step to take, and then both field and grid
    // stay as they are. Otherwise the new number is applied by the same path as Set, which reads
    // all six grid fields.
    if (auto v = mozek::StepImportOrigin(child_.ImportX, direction, child_.ImportWidth, child_.Sheet.width())) {
        PutNumber(IDED_X, *v);
        IDPB_SetImportValuesClick();
    }
}

void TImportPanel::StepImportY(int direction)
{
    if (auto v = mozek::StepImportOrigin(child_.ImportY, direction, child_.ImportHeight, child_.Sheet.height())) {
        PutNumber(IDED_Y, *v);
        IDPB_SetImportValuesClick();
    }
}

// Width and height step by one pixel a tile, so that the tiles grow or shrink by
// exactly one pixel.
void TImportPanel::StepImportWidth(int direction)
{
    // With 8 tiles in a row a click up asks for 8 more pixels: a width of 256, tiles of 32, aims
    // at 264, tiles of 33. The count comes from the child's grid, not from the field.
    if (auto v = mozek::StepImportSize(child_.ImportWidth, direction * child_.ImportNoInRow, child_.ImportX,
                                       child_.Sheet.width())) {
        PutNumber(IDED_Width, *v);
        IDPB_SetImportValuesClick();
    }
}

void TImportPanel::StepImportHeight(int direction)
{
    // With 3 rows a click down asks for 3 fewer pixels: a height of 96 aims at 93, taking the
    // tiles from 32 to 31.
    if (auto v = mozek::StepImportSize(child_.ImportHeight, direction * child_.ImportNoOfRows, child_.ImportY,
                                       child_.Sheet.height())) {
        PutNumber(IDED_Height, *v);
        IDPB_SetImportValuesClick();
    }
}

void TImportPanel::FieldDone(QLineEdit* field)
{
    // Pairs each field with its own check. A field without a row here would be applied unchecked.
    const std::pair<QLineEdit*, void (TImportPanel::*)()> checks[] = {
        {IDED_NoInRow, &TImportPanel::CheckImportNoInRow},
        {IDED_NoOfRows, &TImportPanel::CheckImportNoOfRows},
        {IDED_X, &TImportPanel::CheckImportX},
        {IDED_Y, &TImportPanel::CheckImportY},
        {IDED_Width, &TImportPanel::CheckImportWidth},
        {IDED_Height, &TImportPanel::CheckImportHeight},
        {IDED_ImportNoOfFrames, &TImportPanel::CheckImportNoOfFrames}};
    for (const auto& [f, check] : checks)
        if (f == field)
            (this->*check)();
    // Comes after the check, so the grid is built from the corrected number. It runs for the frame
    // count too, although that is no part of the grid.
    SetImportValues();
}

void TImportPanel::IDCH_ImportLetMozekCalculateClick()
{
    // Only enables or greys the field; its number is kept and counts again when the box is
    // unticked.
    IDED_ImportNoOfFrames->setEnabled(!IDCH_ImportLetMozekCalculate->isChecked());
}

void TImportPanel::IDPB_SetImportValuesClick()
{
    SetImportValues();
}

void TImportPanel::IDED_ImportOKClick()
{
    // While the box is ticked the number field is not read at all, so its text cannot hold up the
    // import. The tiles are those of the child's grid as last applied.
    const int64_t frames = IDCH_ImportLetMozekCalculate->isChecked() ? child_.ImportArea().Tiles()
                                                                       : FieldNumber(IDED_ImportNoOfFrames);
    child_.FinishImport(frames);
}

void TImportPanel::IDED_CancelImportClick()
{
    // Closes the whole child window, not just this panel, for the button and Esc alike.
    child_.CloseWindow();
}

bool TImportPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return QWidget::eventFilter(watched, event);
    // Enter is used up here, so it goes no further to the field or the window around it.
    if (IsEnterKey(event)) {
        Guarded(this, [this, field] { FieldDone(field); });
        return true;
    }
    if (event->type() == QEvent::FocusOut) {
        // Leaving counts when the focus goes to another control of this window in
        // import mode; a switch to another window or a message box is no exit,
        // nor is the focus moving on as the panel goes after OK.
        const QWidget* to = QApplication::focusWidget();
        if (child_.Importing && to && to != field && child_.isAncestorOf(to))
            Guarded(this, [this, field] { FieldDone(field); });
    }
    // Unlike Enter, the loss of focus is still passed to the field, which has its own handling to
    // do.
    return QWidget::eventFilter(watched, event);
}
