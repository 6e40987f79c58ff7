/*
 * Owns the program's single windows through global pointers and works out where its files live.
 * CreateForms stores the given places before it builds the main window, which is parent to the
 * others, and DestroyForms takes them down in reverse. ProgramDir, StateDir and ScreenShotPath
 * look at the stored places first and turn to Qt, the environment or the home folder where a place
 * is empty.
 */
#include "Forms.h"

#include "About.h"
#include "Cropdlg.h"
#include "HintsDlg.h"
#include "Main.h"
#include "NoDlg.h"
#include "Progress.h"
#include "Settings.h"
#include "UToolBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

TMainForm* MainForm = nullptr;
TAboutBox* AboutBox = nullptr;
TToolBox* ToolBox = nullptr;
TCropForm* CropForm = nullptr;
TNoForm* NoForm = nullptr;
THintDlg* HintDlg = nullptr;
TSettingsDlg* SettingsDlg = nullptr;
TProgressDlg* ProgressDlg = nullptr;
mozek::Settings AppSettings;

namespace {
// Where the forms made last keep their files.
TPlaces g_places;
} // namespace

void CreateForms(const TPlaces& places)
{
    // Stored before the first window is made, so that a constructor that asks for a path already
    // gets these folders.
    g_places = places;
    MainForm = new TMainForm;
    AboutBox = new TAboutBox(MainForm);
    ToolBox = new TToolBox(MainForm);
    CropForm = new TCropForm(MainForm);
    NoForm = new TNoForm(MainForm);
    HintDlg = new THintDlg(MainForm);
    SettingsDlg = new TSettingsDlg(MainForm);
    ProgressDlg = new TProgressDlg(MainForm);
}

void DestroyForms()
{
    // Each global is cleared before its window goes, so nothing that runs while
    // a window is being torn down (a focus change, say) reaches it.
    delete std::exchange(ProgressDlg, nullptr);
    delete std::exchange(SettingsDlg, nullptr);
    delete std::exchange(HintDlg, nullptr);
    delete std::exchange(NoForm, nullptr);
    delete std::exchange(CropForm, nullptr);
    delete std::exchange(ToolBox, nullptr);
    delete std::exchange(AboutBox, nullptr);
    delete std::exchange(MainForm, nullptr);
}

QString ProgramDir()
{
    QString dir = g_places.ProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : g_places.ProgramDir;
    // A root directory ends in a slash already, so "/" stays as it is while "/opt/app" becomes
    // "/opt/app/".
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

namespace {
bool SameFolder(const QString& a, const QString& b)
{
    // Compares cleaned absolute text, so the trailing slash from ProgramDir makes no difference.
    // Symbolic links are not resolved: two routes to one folder count as different.
    return QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath());
}
} // namespace

QString StartFolder(const std::string& setting)
{
    const QString held = QString::fromStdString(setting);
    if (!held.isEmpty() && !SameFolder(held, ProgramDir()))
        return held;
    const QString current = QDir::currentPath();
    if (QDir(current).isRoot() || SameFolder(current, ProgramDir()))
        return QDir::homePath();
    return current;
}

QString SettingsFilePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Creates missing parents too; the path is returned whether or not this succeeds.
    QDir().mkpath(dir);
    return dir + QStringLiteral("/Mozek");
}

namespace {
QString StateDir()
{
    if (!g_places.StateDir.isEmpty())
        return g_places.StateDir;
    // An unset variable reads as empty, which is not absolute either, so it also ends up under the
    // home folder.
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is no valid state directory.
    return (QDir::isAbsolutePath(state) ? state : QDir::homePath() + QStringLiteral("/.local/state")) +
           QStringLiteral("/Mozek");
}
} // namespace

QString DesktopFilePath()
{
    return StateDir() + QStringLiteral("/Mozek.dsk");
}

QString RecoveryFolderPath()
{
    return StateDir() + QStringLiteral("/recovery");
}

QString ScreenShotPath()
{
    QString dir = g_places.PicturesDir;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // Qt may name a pictures folder that does not exist, hence the look at the disk. A
        // PicturesDir that was given is taken without it.
        if (dir.isEmpty() || !QFileInfo(dir).isDir())
            dir = QDir::homePath();
    }
    return dir + QStringLiteral("/ScreenShot.bmp");
}
