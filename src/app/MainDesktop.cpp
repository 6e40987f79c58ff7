// The desktop file: the project windows open at exit, reopened at their places.
#include "Main.h"

#include "Childwin.h"
#include "Error.h"
#include "Forms.h"
#include "platform/DesktopFile.h"
#include "platform/Paths.h"
#include "Prompts.h"
#include "Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <vector>

namespace {
// Where a project window stands while neither minimized nor maximized, kept on
// its sub-window so that the desktop file records the place it comes back to.
// (QWidget's own normalGeometry is for top-level windows only.)
const char* const NormalGeometry = "mozekNormalGeometry";

QRect NormalGeometryOf(const QMdiSubWindow* sub)
{
    const QVariant kept = sub->property(NormalGeometry);
    return kept.isValid() ? kept.toRect() : sub->geometry();
}

// Far beyond any screen, well inside what a widget's geometry holds: values
// from a damaged file are brought within it.
constexpr int32_t MaxExtent = 32767;
} // namespace

void TMainForm::KeepNormalGeometry(QMdiSubWindow* sub)
{
    if (!(sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        sub->setProperty(NormalGeometry, sub->geometry());
}

void TMainForm::LoadDesktop()
{
    if (!AppSettings.SaveDesktopOnExit)
        return;
    const mozek::DesktopContents desktop = mozek::ReadDesktopFile(DesktopFilePath().toStdString());
    // A record that cannot be loaded is reported and its window, left empty,
    // closed again; the records after it are restored all the same.
    for (const mozek::DesktopRecord& record : desktop.Records) {
        const QString path = QString::fromStdString(record.Path);
        QPointer<TChild> child;
        bool loaded = false;
        Guarded(this, [&] {
            if (IsProjectFile(path)) {
                child = CreateChild(QString::fromStdString(mozek::ExtractFileName(record.Path)).chopped(4));
                try {
                    child->LoadProject(record.Path);
                } catch (...) {
                    RethrowNamingFile(path);
                }
            } else {
                child = CreateChild(NonameName(), true);
                child->LoadImportSheet(path);
            }
            loaded = true;
        });
        if (!child)
            continue;
        if (!loaded) {
            child->Modified = false;
            child->CloseWindow();
            continue;
        }
        PlaceChild(child, record);
    }
    UpdateMenuItems();
    if (desktop.Truncated)
        throw mozek::Error::ReadError();
}

void TMainForm::PlaceChild(TChild* child, const mozek::DesktopRecord& record)
{
    QMdiSubWindow* sub = SubWindowOf(child);
    if (!sub)
        return;
    // A window made while another is maximized comes maximized; the place
    // recorded is that of a normal window.
    if (sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        sub->showNormal();
    sub->setGeometry(std::clamp(record.Left, -MaxExtent, MaxExtent), std::clamp(record.Top, -MaxExtent, MaxExtent),
                     std::clamp(record.Width, 0, MaxExtent), std::clamp(record.Height, 0, MaxExtent));
    // A place wholly outside the workspace, from another screen or a damaged
    // file, is brought into view.
    const QRect area = MdiArea->viewport()->rect();
    if (!sub->geometry().intersects(area)) {
        const QRect place = sub->geometry();
        sub->move(std::clamp(place.x(), 0, std::max(0, area.width() - place.width())),
                  std::clamp(place.y(), 0, std::max(0, area.height() - place.height())));
    }
    if (record.State == mozek::WindowState::Minimized)
        sub->showMinimized();
    else if (record.State == mozek::WindowState::Maximized)
        sub->showMaximized();
}

void TMainForm::SaveDesktop()
{
    std::vector<mozek::DesktopRecord> records;
    const QList<TChild*> windows = ProjectWindows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        const QMdiSubWindow* sub = SubWindowOf(*it);
        if (!sub || !(*it)->HasFile)
            continue;
        const QRect place = NormalGeometryOf(sub);
        const mozek::WindowState state = sub->isMinimized()   ? mozek::WindowState::Minimized
                                         : sub->isMaximized() ? mozek::WindowState::Maximized
                                                              : mozek::WindowState::Normal;
        const std::string file = (*it)->Importing ? (*it)->ImportPath.toStdString() : (*it)->FilePath;
        records.push_back({file, place.x(), place.y(), place.width(), place.height(), state});
    }
    const QString path = DesktopFilePath();
    QDir().mkpath(QFileInfo(path).path());
    mozek::WriteDesktopFile(path.toStdString(), records);
}
