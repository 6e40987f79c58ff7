#include "Settings.h"

TSettingsDlg::TSettingsDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Environment Options"));
}
