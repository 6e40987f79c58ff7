// The real program in a real X window: New, then "Get form image".
#include "BmpCodec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {
int GeometryValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).toInt();
    return -1;
}
} // namespace

TEST(EndToEnd, NewThenGetFormImageWritesTheMainWindow)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("pictures"))));
    QFile settings(tmp.filePath(QStringLiteral("config/Mozek")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Environment Settings]\r\nAutomatic load on new=0\r\nShow hints at start up=0\r\n");
    settings.close();
    // The screenshot goes to the user's pictures folder.
    QFile userDirs(tmp.filePath(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    userDirs.write("XDG_PICTURES_DIR=\"" + tmp.filePath(QStringLiteral("pictures")).toUtf8() + "\"\n");
    userDirs.close();

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
               QStringLiteral("bash"), QStringLiteral(MOZEK_E2E_SCRIPT), QStringLiteral(MOZEK_BINARY), tmp.path()});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString();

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
