#include "Cropdlg.h"

#include "Prompts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

TCropForm::TCropForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Crop outline"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Drawing the rectangle with the mouse is not available yet."), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool TCropForm::OutlineCropRect(TChild* child, mozek::Rect& rect)
{
    (void)child;
    CropRect = rect;
    if (!prompts().runDialog(this))
        return false;
    rect = CropRect;
    return true;
}
