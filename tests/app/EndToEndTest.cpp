// The real program in a real X window: New, then "Get form image"; files on
// the command line, zoom and the toolbox in a screenshot of the screen.
#include "image/BmpCodec.h"
#include "platform/DesktopFile.h"
#include "platform/FileIO.h"
#include "project/Project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {
int GeometryValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).toInt();
    return -1;
}
constexpr uint32_t Sky = 0xFFCFE9FFu, Grass = 0xFF5FBF4Au, GrassTop = 0xFF3E8E33u, Shadow = 0xFF2F6F28u;
constexpr uint32_t Ball = 0xFFE04F5Fu, BallRim = 0xFFA83B47u, BallLight = 0xFFFF9AA6u;
constexpr uint32_t Coin = 0xFFF5B72Eu, CoinRim = 0xFFB78922u;
constexpr int Side = 48, Ground = 40;

// A 48 x 48 scene: sky, grass, and the shadow of something `height` above it.
mozek::Bitmap Scene(int height)
{
    mozek::Bitmap b(Side, Side, Sky);
    for (int y = Ground; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
            b.setPixel(x, y, y == Ground ? GrassTop : Grass);
    const int half = 10 - height / 4;
    for (int x = Side / 2 - half; x < Side / 2 + half; ++x)
        b.setPixel(x, Ground + 1, Shadow);
    return b;
}

// Frame i of 8 of a ball bouncing on the grass, squashed where it lands.
mozek::Bitmap BallFrame(int i)
{
    const int height = int(std::lround(22 * std::sin(3.14159265 * i / 8)));
    mozek::Bitmap b = Scene(height);
    const double rx = i == 0 ? 11 : 9, ry = i == 0 ? 7 : 9;
    const double cx = Side / 2.0, cy = Ground - ry - height;
    for (int y = 0; y < Ground; ++y)
        for (int x = 0; x < Side; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry, d = dx * dx + dy * dy;
            if (d <= 1)
                b.setPixel(x, y, d > 0.7 ? BallRim : (dx < -0.2 && dy < -0.2 && d < 0.35) ? BallLight : Ball);
        }
    return b;
}

mozek::Bitmap CoinFrame()
{
    mozek::Bitmap b = Scene(14);
    for (int y = 0; y < Ground; ++y)
        for (int x = 0; x < Side; ++x) {
            const double dx = (x + 0.5 - 24) / 8, dy = (y + 0.5 - 18) / 12, d = dx * dx + dy * dy;
            if (d <= 1)
                b.setPixel(x, y, d > 0.6 || std::abs(dx) < 0.15 ? CoinRim : Coin);
        }
    return b;
}

// How many pixels of an image or a bitmap have the colour.
template <class Picture>
int Count(const Picture& picture, uint32_t colour)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += (picture.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
    return n;
}

// Settings of a first start: no hints, no Add dialog on New; `more` lines of
// the same section after them.
void WriteSettings(const QTemporaryDir& tmp, const QByteArray& more = {})
{
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("config"))));
    QFile settings(tmp.filePath(QStringLiteral("config/Mozek")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Environment Settings]\r\nAutomatic load on new=0\r\nShow hints at start up=0\r\n" + more);
}

// Runs one of the scripts under Xvfb, on a screen of the size given, with the
// program and the test's folder first.
void RunScript(const char* script, const QTemporaryDir& tmp, const QStringList& more = {},
               const char* screen = "1280x1024")
{
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("xvfb-run"),
              QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                          QStringLiteral("-screen 0 %1x24").arg(QLatin1String(screen)), QStringLiteral("bash"),
                          QLatin1String(script), QStringLiteral(MOZEK_BINARY), tmp.path()} +
                  more);
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString();
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A project of the coin frame, written to `path`.
void WriteCoinProject(const QTemporaryDir& tmp, const QString& path)
{
    mozek::ProjectDoc doc;
    const std::string frame = tmp.filePath(QStringLiteral("coin-frame.bmp")).toStdString();
    mozek::WriteBmpFile(frame, CoinFrame());
    doc.InsertFrame(mozek::TXBitmap::CreateFromFile(frame));
    doc.FrameCount = 1;
    doc.FrameWidth = doc.FrameHeight = Side;
    doc.WriteProject(path.toStdString());
}
} // namespace

TEST(EndToEnd, NewThenGetFormImageWritesTheMainWindow)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    WriteSettings(tmp);
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("pictures"))));
    // The screenshot goes to the user's pictures folder.
    QFile userDirs(tmp.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    userDirs.write("XDG_PICTURES_DIR=\"" + tmp.filePath(QStringLiteral("pictures")).toUtf8() + "\"\n");
    userDirs.close();

    ASSERT_NO_FATAL_FAILURE(RunScript(MOZEK_E2E_SCRIPT, tmp));

    QFile geometryFile(tmp.filePath(QStringLiteral("geometry")));
    ASSERT_TRUE(geometryFile.open(QIODevice::ReadOnly));
    const QString geometry = QString::fromUtf8(geometryFile.readAll());
    const mozek::Bitmap shot = mozek::ReadBmpFile(tmp.filePath(QStringLiteral("pictures/ScreenShot.bmp")).toStdString());
    EXPECT_EQ(shot.width(), GeometryValue(geometry, QStringLiteral("WIDTH")));
    EXPECT_EQ(shot.height(), GeometryValue(geometry, QStringLiteral("HEIGHT")));

    std::set<uint32_t> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the screenshot is blank";
}

TEST(EndToEnd, ABitmapAndAProjectOnTheCommandLineZoomedWithTheToolbox)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    WriteSettings(tmp);
    const QString coin = tmp.filePath(QStringLiteral("coin.bmp")), project = tmp.filePath(QStringLiteral("bounce.mzk"));
    mozek::WriteBmpFile(coin.toStdString(), CoinFrame());
    {
        mozek::ProjectDoc doc;
        for (int i = 0; i < 8; ++i) {
            const std::string frame = tmp.filePath(QStringLiteral("bounce-%1.bmp").arg(i)).toStdString();
            mozek::WriteBmpFile(frame, BallFrame(i));
            doc.InsertFrame(mozek::TXBitmap::CreateFromFile(frame));
        }
        doc.FrameCount = 8;
        doc.FrameWidth = doc.FrameHeight = Side;
        doc.NoInRow = 4;
        doc.BorderWidth = 4;
        doc.Interval = 80;
        doc.WriteProject(project.toStdString());
    }

    const QStringList undoFrames{tmp.filePath(QStringLiteral("bounce-0.bmp")), tmp.filePath(QStringLiteral("bounce-2.bmp")),
                                 tmp.filePath(QStringLiteral("bounce-4.bmp"))};
    ASSERT_NO_FATAL_FAILURE(
        RunScript(MOZEK_E2E_SCREENSHOT_SCRIPT, tmp, QStringList{coin, project, QStringLiteral("--")} + undoFrames, "1280x800"));

    const QImage shot(tmp.filePath(QStringLiteral("screenshot.png")));
    ASSERT_EQ(shot.size(), QSize(1280, 800));
    // The project opened and its sheet is shown at 2:1: each ball pixel four
    // times over; the bitmap made a project of its own.
    int balls = 0;
    for (int i = 0; i < 8; ++i)
        balls += Count(BallFrame(i), Ball);
    EXPECT_GE(Count(shot, Ball), balls * 4 * 9 / 10);
    EXPECT_GE(Count(shot, Coin), Count(CoinFrame(), Coin));

    // The Edit menu over a small window of the three frames at 1:1.
    const QImage undo(tmp.filePath(QStringLiteral("undo.png")));
    ASSERT_EQ(undo.size(), QSize(640, 360));
    int shown = 0;
    for (int i : {0, 2, 4})
        shown += Count(BallFrame(i), Ball);
    EXPECT_GE(Count(undo, Ball), shown * 9 / 10);

    // Kept beside the build; with MOZEK_DOCS_PICTURES set to a folder (make
    // screenshots gives docs/), written there for the documentation too.
    QStringList folders{QFileInfo(QStringLiteral(MOZEK_SCREENSHOT_OUT)).path()};
    if (!qEnvironmentVariableIsEmpty("MOZEK_DOCS_PICTURES"))
        folders << qEnvironmentVariable("MOZEK_DOCS_PICTURES");
    for (const QString& folder : folders)
        for (const char* name : {"screenshot.png", "undo.png"}) {
            const QString to = folder + QLatin1Char('/') + QLatin1String(name);
            QFile::remove(to);
            EXPECT_TRUE(QFile::copy(tmp.filePath(QLatin1String(name)), to)) << to.toStdString();
        }
}

TEST(EndToEnd, TheFirstSaveOfAnImportAsksBeforeReplacingAnExistingProject)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    WriteSettings(tmp);
    // walk.bmp lies beside a walk.mzk of its own; run.bmp has none.
    const QString walk = tmp.filePath(QStringLiteral("walk.bmp")), run = tmp.filePath(QStringLiteral("run.bmp"));
    mozek::Bitmap sheet(4 * Side, Side);
    for (int i = 0; i < 4; ++i)
        sheet.copyRect(mozek::Rect{0, 0, Side, Side}, BallFrame(i), mozek::RectWH(i * Side, 0, Side, Side));
    mozek::WriteBmpFile(walk.toStdString(), sheet);
    mozek::WriteBmpFile(run.toStdString(), sheet);
    const QString walkProject = tmp.filePath(QStringLiteral("walk.mzk"));
    WriteCoinProject(tmp, walkProject);
    const QByteArray before = Bytes(walkProject);
    ASSERT_FALSE(before.isEmpty());

    RunScript(MOZEK_E2E_IMPORT_SAVE_SCRIPT, tmp, {walk, run});
    EXPECT_EQ(QString::fromUtf8(Bytes(tmp.filePath(QStringLiteral("saves")))),
              walk + QStringLiteral(" dialog\n") + run + QStringLiteral(" none\n"));
    EXPECT_EQ(Bytes(walkProject), before) << "the project beside the bitmap is kept";
    // Without one there, Save wrote the import as before.
    mozek::ProjectDoc saved;
    saved.LoadProject(tmp.filePath(QStringLiteral("run.mzk")).toStdString());
    EXPECT_EQ(saved.FrameCount, 24) << "the import panel's first grid: 8 x 3 tiles";
}

TEST(EndToEnd, TheDesktopRestoreGoesOnPastAProjectThatIsGone)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    WriteSettings(tmp, "Save desktop on exit=1\r\n");
    const QString good = tmp.filePath(QStringLiteral("good.mzk")), gone = tmp.filePath(QStringLiteral("gone.mzk"));
    WriteCoinProject(tmp, good);
    const QString desktop = tmp.filePath(QStringLiteral("state/Mozek/Mozek.dsk"));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("state/Mozek"))));
    // good.mzk stood far outside any screen.
    mozek::WriteFileAtomic(desktop.toStdString(),
                           mozek::EncodeDesktop({{gone.toStdString(), 0, 0, 300, 200, mozek::WindowState::Normal},
                                                 {good.toStdString(), 9000, 7000, 300, 200, mozek::WindowState::Normal}}));

    RunScript(MOZEK_E2E_DESKTOP_SCRIPT, tmp);
    EXPECT_EQ(Bytes(tmp.filePath(QStringLiteral("boxes"))), QByteArray("1\n")) << "Cannot open file for gone.mzk";
    // The desktop written at Exit holds the windows that were open: good.mzk,
    // brought into view, and no window for gone.mzk.
    const mozek::DesktopContents after = mozek::ReadDesktopFile(desktop.toStdString());
    ASSERT_EQ(after.Records.size(), 1u);
    EXPECT_EQ(after.Records[0].Path, good.toStdString());
    EXPECT_GE(after.Records[0].Left, 0);
    EXPECT_GE(after.Records[0].Top, 0);
    EXPECT_LT(after.Records[0].Left, 1280);
    EXPECT_LT(after.Records[0].Top, 1024);
    EXPECT_EQ(after.Records[0].Width, 300);
}

namespace {
// The desktop file's paths after a run of e2e-window.sh from tmp/work.
std::vector<std::string> RunWindowScript(const QTemporaryDir& tmp, const QStringList& args)
{
    WriteSettings(tmp, "Save desktop on exit=1\r\n");
    EXPECT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("work"))));
    // A desktop of no windows, as the last exit left it.
    EXPECT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("state/Mozek"))));
    mozek::WriteFileAtomic(tmp.filePath(QStringLiteral("state/Mozek/Mozek.dsk")).toStdString(),
                           mozek::EncodeDesktop({}));
    RunScript(MOZEK_E2E_WINDOW_SCRIPT, tmp, args);
    std::vector<std::string> paths;
    for (const mozek::DesktopRecord& r :
         mozek::ReadDesktopFile(tmp.filePath(QStringLiteral("state/Mozek/Mozek.dsk")).toStdString()).Records)
        paths.push_back(r.Path);
    return paths;
}
} // namespace

TEST(EndToEnd, CancelAtExitKeepsEverySavedWindowForTheNextExit)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString a = tmp.filePath(QStringLiteral("a.mzk")), b = tmp.filePath(QStringLiteral("b.mzk"));
    WriteCoinProject(tmp, a);
    WriteCoinProject(tmp, b);
    // The frame makes a third, modified project, the active one: its prompt comes
    // after the saved windows would have been closed.
    const QString frame = tmp.filePath(QStringLiteral("coin-frame.bmp"));
    const auto paths = RunWindowScript(tmp, {QStringLiteral("exit-cancel"), a, b, frame});
    EXPECT_EQ(paths, (std::vector<std::string>{a.toStdString(), b.toStdString()}));
}

TEST(EndToEnd, AProjectThatFailsToOpenLeavesNoWindow)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString bad = tmp.filePath(QStringLiteral("walk.mzk"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a project");
    f.close();
    const auto paths = RunWindowScript(tmp, {QStringLiteral("open"), bad});
    EXPECT_EQ(Bytes(tmp.filePath(QStringLiteral("boxes"))), QByteArray("1\n"));
    EXPECT_TRUE(paths.empty()) << "no window named after the file, for Save to write over";
    EXPECT_EQ(Bytes(bad), QByteArray("not a project"));
}

TEST(EndToEnd, TheOpenDialogStartsWhereTheProgramWasStarted)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("work"))));
    const QString project = tmp.filePath(QStringLiteral("work/here.mzk"));
    WriteCoinProject(tmp, project);
    const auto paths = RunWindowScript(tmp, {QStringLiteral("open-dialog"), QStringLiteral("here.mzk")});
    EXPECT_EQ(paths, std::vector<std::string>{project.toStdString()});
}
