#pragma once
// Controls that several windows build alike: the number fields of the toolbox
// and the import panel (plain decimal text read back as 32-bit whole numbers,
// with spin buttons beside them) and the OK and Cancel row of small dialogs.
#include <QWidget>

#include <cstdint>

class QBoxLayout;
class QDialog;
class QEvent;
class QLineEdit;
class QPushButton;
class QToolButton;

// Two arrow buttons that step a field; held down they repeat (after 400 ms,
// then every 100 ms), and with the focus the Up and Down keys step too.
class TSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit TSpinButton(QWidget* parent = nullptr);
    QToolButton* UpButton;
    QToolButton* DownButton;

signals:
    void upClicked();
    void downClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The field's number; "'%s' is not a valid integer value" when its text is none.
int32_t FieldNumber(const QLineEdit* field);
// False, and value untouched, when the text is no number.
bool TryFieldNumber(const QLineEdit* field, int32_t& value);
// Shows a number in a field as plain decimal text.
void PutNumber(QLineEdit* field, int32_t value);
// Enter or Return pressed: what applies a field at once.
bool IsEnterKey(const QEvent* event);

// OK (the default button) and Cancel (which rejects the dialog) at the foot of
// a dialog's layout, right-aligned; what OK does is the dialog's to connect.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel);

// At least as wide as a title bar needs to show the dialog's whole title (in
// a bold face, as many window managers draw it) beside the window's icon and
// buttons, so that a small dialog's title is not cut short.
void FitTitle(QDialog* dialog);
