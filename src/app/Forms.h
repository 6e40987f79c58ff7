#pragma once
// The program's single-instance windows and process-wide settings.
#include "SettingsStore.h"

#include <QString>

#include <string>

class TMainForm;
class TAboutBox;
class TToolBox;
class TCropForm;
class TNoForm;
class THintDlg;
class TSettingsDlg;
class TProgressDlg;

extern TMainForm* MainForm;
extern TAboutBox* AboutBox;
extern TToolBox* ToolBox;
extern TCropForm* CropForm;
extern TNoForm* NoForm;
extern THintDlg* HintDlg;
extern TSettingsDlg* SettingsDlg;
extern TProgressDlg* ProgressDlg;

// The thirteen settings, loaded when the main window is created and written
// when it is destroyed.
extern mozek::Settings AppSettings;

// Where the program keeps its files. Empty: the standard place, as the
// functions below say; tests give folders of their own.
struct TPlaces {
    QString ProgramDir, StateDir, PicturesDir;
};

// Creates the single instances in their fixed order (the main window first, which
// loads the settings), keeping their files in places; none is shown.
void CreateForms(const TPlaces& places = {});
// Frees them again, the main window last (it writes the settings).
void DestroyForms();

// The directory of the program's executable, with its trailing separator.
QString ProgramDir();

// Where a file dialog starts for a folder setting: the folder it holds, or,
// while it holds none of the user's (empty, or the program's own folder, its
// default), the folder the program was started from; the home folder when
// that is the root or the program's own folder.
QString StartFolder(const std::string& setting);

// The settings file "Mozek" in the user's configuration directory.
QString SettingsFilePath();

// Per-user places for the files an installed program cannot write beside itself:
// the desktop file "Mozek.dsk" in the user's state directory
// ($XDG_STATE_HOME/Mozek, by default ~/.local/state/Mozek), and "ScreenShot.bmp"
// in the user's pictures folder, or the home folder when there is none.
QString DesktopFilePath();
// The recovery copies of unsaved work: "recovery" in the same state directory.
QString RecoveryFolderPath();
QString ScreenShotPath();
