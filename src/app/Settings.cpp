/*
 * Shows the process-wide on/off settings as check boxes and stores them back when the user presses
 * OK. The constructor only builds the boxes, all unchecked, so FormShow has to run before the
 * dialog is used; otherwise OK would turn every listed setting off. Both copying methods walk the
 * Options table, so a new setting needs a row there as well as a box.
 */
#include "Settings.h"

#include "Fields.h"
#include "Forms.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {
// Each check box with the setting it edits.
std::pair<QCheckBox* TSettingsDlg::*, bool mozek::Settings::*> const Options[] = {
    {&TSettingsDlg::IDCH_AutomaticSort, &mozek::Settings::AutomaticSort},
    {&TSettingsDlg::IDCH_ConfirmOnDelete, &mozek::Settings::ConfirmOnDelete},
    {&TSettingsDlg::IDCH_AutomaticLoadOnNew, &mozek::Settings::AutomaticLoadOnNew},
    {&TSettingsDlg::IDCH_AlwaysAnimateFullSequence, &mozek::Settings::AnimateFullSequence},
    {&TSettingsDlg::IDCH_SaveDesktop, &mozek::Settings::SaveDesktopOnExit},
    {&TSettingsDlg::IDCH_ToolboxAlwaysOnTop, &mozek::Settings::ToolboxAlwaysOnTop},
    {&TSettingsDlg::IDCH_ShowWholeFilename, &mozek::Settings::DisplayFullPath},
    {&TSettingsDlg::IDCH_ShowStatusBar, &mozek::Settings::ShowStatusBar},
    {&TSettingsDlg::IDCH_Hints, &mozek::Settings::ShowHintsAtStartUp},
    {&TSettingsDlg::IDCH_KeepRecovery, &mozek::Settings::KeepRecoveryCopies},
};
} // namespace

TSettingsDlg::TSettingsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SettingsDlg"));
    setWindowTitle(QStringLiteral("Environment Options"));
    auto* layout = new QVBoxLayout(this);
    // Boxes appear from top to bottom in the order of these calls; the object name repeats the
    // member's name.
    auto box = [this, layout](const char* name, const QString& caption) {
        auto* c = new QCheckBox(caption, this);
        c->setObjectName(QLatin1String(name));
        layout->addWidget(c);
        return c;
    };
    // Each member named in Options must be set here, since FormShow and IDOKClick follow those
    // pointers without a null check.
    IDCH_AutomaticSort = box("IDCH_AutomaticSort", QStringLiteral("Automatic &sorting of bitmaps"));
    IDCH_ConfirmOnDelete = box("IDCH_ConfirmOnDelete", QStringLiteral("&Confirm on delete"));
    IDCH_AutomaticLoadOnNew = box("IDCH_AutomaticLoadOnNew", QStringLiteral("Automatic load on '&New'"));
    IDCH_AlwaysAnimateFullSequence =
        box("IDCH_AlwaysAnimateFullSequence", QStringLiteral("Always &animate full sequence"));
    IDCH_SaveDesktop = box("IDCH_SaveDesktop", QStringLiteral("Save &desktop on exit"));
    IDCH_ToolboxAlwaysOnTop = box("IDCH_ToolboxAlwaysOnTop", QStringLiteral("&Toolbox always on top"));
    IDCH_ShowWholeFilename = box("IDCH_ShowWholeFilename", QStringLiteral("Display full &path in title bar"));
    IDCH_ShowStatusBar = box("IDCH_ShowStatusBar", QStringLiteral("Show status &bar in child windows"));
    IDCH_Hints = box("IDCH_Hints", QStringLiteral("Show hints at start up"));
    IDCH_KeepRecovery = box("IDCH_KeepRecovery", QStringLiteral("Keep recovery copies"));

    // IDOK gets its button in this call, so the connection below has to come after it.
    AddOkCancel(this, layout, IDOK, IDPB_Cancel);
    connect(IDOK, &QPushButton::clicked, this, &TSettingsDlg::IDOKClick);
}

void TSettingsDlg::FormShow()
{
    for (const auto& [box, setting] : Options)
        (this->*box)->setChecked(AppSettings.*setting);
}

void TSettingsDlg::IDOKClick()
{
    // Takes over all the boxes, changed or not, before accept() ends the dialog, so that code
    // reacting to its result already finds the new values.
    for (const auto& [box, setting] : Options)
        AppSettings.*setting = (this->*box)->isChecked();
    accept();
}
