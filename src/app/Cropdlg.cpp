#include "Cropdlg.h"

TCropForm::TCropForm(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Crop outline"));
}
