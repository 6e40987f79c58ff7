#include "HintsDlg.h"

THintDlg::THintDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Hints"));
}
