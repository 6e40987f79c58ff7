/*
 * Builds a dialog with one text field above Ok and Cancel, which only close it with their result;
 * the text stays in the field as typed, unparsed, for the caller to read.
 */
#include "NoDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TNoForm::TNoForm(QWidget* parent) : QDialog(parent)
{
    resize(190, 118);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Number of steps:"), this));
    IDED_NoSteps = new QLineEdit(this);
    IDED_NoSteps->setObjectName(QStringLiteral("IDED_NoSteps"));
    layout->addWidget(IDED_NoSteps);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Runs at every showing, not just the first, so a text preset before then is selected too.
void TNoForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Focus selects the whole text, so typing replaces it.
    IDED_NoSteps->setFocus();
    IDED_NoSteps->selectAll();
}
