/*
 * Builds small shared controls and moves whole numbers in and out of line edits. Reading leaves
 * the parsing to the platform's number routines, in one form that fails with an error and one that
 * returns false. TSpinButton knows nothing of the field beside it: it only emits upClicked and
 * downClicked, and its owner does the stepping.
 */
#include "Fields.h"

#include "platform/Numbers.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TSpinButton::TSpinButton(QWidget* parent) : QWidget(parent)
{
    // The widget itself holds the focus, as its buttons refuse it, so the arrow keys arrive in
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Going through the members' addresses fills both pointers in one loop; the first, UpButton,
    // lands on top.
    for (QToolButton** b : {&UpButton, &DownButton}) {
        *b = new QToolButton(this);
        (*b)->setArrowType(b == &UpButton ? Qt::UpArrow : Qt::DownArrow);
        (*b)->setFocusPolicy(Qt::NoFocus);
        (*b)->setAutoRepeat(true);
        (*b)->setAutoRepeatDelay(400);
        (*b)->setAutoRepeatInterval(100);
        (*b)->setFixedSize(16, 10);
        (*b)->installEventFilter(this);
        layout->addWidget(*b);
    }
    // An auto-repeating button emits clicked at each repeat, so holding it down keeps stepping.
    connect(UpButton, &QToolButton::clicked, this, &TSpinButton::upClicked);
    connect(DownButton, &QToolButton::clicked, this, &TSpinButton::downClicked);
}

void TSpinButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up)
        emit upClicked();
    else if (event->key() == Qt::Key_Down)
        emit downClicked();
    else
        QWidget::keyPressEvent(event);
}

bool TSpinButton::eventFilter(QObject* watched, QEvent* event)
{
    // A click takes the focus, as leaving an edit field for the spin button should.
    if (event->type() == QEvent::MouseButtonPress && isEnabled())
        setFocus(Qt::MouseFocusReason);
    // The base filter returns false, so the arrow button still receives the press.
    return QWidget::eventFilter(watched, event);
}

int32_t FieldNumber(const QLineEdit* field)
{
    return mozek::StrToInt(field->text().toStdString());
}

bool TryFieldNumber(const QLineEdit* field, int32_t& value)
{
    return mozek::TryStrToInt(field->text().toStdString(), value);
}

void PutNumber(QLineEdit* field, int32_t value)
{
    field->setText(QString::number(value));
}

bool IsEnterKey(const QEvent* event)
{
    // The cast below holds only for key events, so callers may pass any event.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    // Qt reports the main key as Return and the keypad's as Enter.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void AddOkCancel(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ok = new QPushButton(QStringLiteral("&OK"), dialog);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("&Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("IDPB_Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// Reads the title and font as they are now, so both must be set before the call.
void FitTitle(QDialog* dialog)
{
    QFont bold = dialog->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The icon and up to three buttons, each about two lines high and square.
    const int buttons = 4 * 2 * metrics.height();
    const int title = metrics.horizontalAdvance(dialog->windowTitle());
    // With a line height of 16 the buttons take 128, so a title 150 wide asks for 278; a larger
    // minimum set earlier stays.
    dialog->setMinimumWidth(std::max(dialog->minimumWidth(), title + buttons));
}
