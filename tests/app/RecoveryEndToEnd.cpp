// The real program under Xvfb, killed with SIGKILL and started again: its
// unsaved work comes back from the recovery copies; a normal exit and a save
// leave none, and a damaged copy is offered only to be discarded.
#include "image/BmpCodec.h"
#include "project/Project.h"
#include "project/Recovery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A frame of its own colours for each name.
mozek::Bitmap Frame(const QString& name)
{
    // The seed comes from the name alone, so within one process the same name gives the same
    // picture and ExpectProject can draw the expected frame again instead of reading the BMP. The
    // sum wraps as unsigned arithmetic and keeps its low 24 bits under an opaque alpha; for
    // instance, pixel (1, 0) is 40503 above pixel (0, 0), modulo 2^24.
    const uint32_t seed = uint32_t(qHash(name));
    mozek::Bitmap b(12, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            b.setPixel(x, y, 0xFF000000u | ((seed + uint32_t(x) * 40503u + uint32_t(y) * 9973u) & 0xFFFFFFu));
    return b;
}

// A test hands frames and a project to Run, which drives the program through a script, and then
// looks at what the run left on disk. The files and settings live under one temporary directory,
// so the tests share nothing.
class RecoveryEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the program is never
        // started on a half-made directory.
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("config"))));
        QFile settings(file(QStringLiteral("config/Mozek")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Environment Settings]\r\nAutomatic load on new=0\r\nShow hints at start up=0\r\n"
                       "[Directories]\r\nAdd=" + tmp.path().toUtf8() + "\r\n");
        // Flushes the settings to disk; the program is another process and reads only what has
        // been written.
        settings.close();
        // new0 and new1 are not put into saved.mzk; the crash test expects to find them added to
        // it later.
        for (const char* name : {"b", "c", "d", "x", "y", "z", "new0", "new1"})
            mozek::WriteBmpFile(frameFile(name).toStdString(), Frame(name));
        // A saved project whose frames are out of name order.
        mozek::ProjectDoc doc;
        for (const char* name : {"d", "b", "c"})
            doc.InsertFrame(mozek::TXBitmap::CreateFromFile(frameFile(name).toStdString()));
        // These must agree with the three frames inserted above and with the 12 x 9 size that
        // Frame() draws.
        doc.FrameCount = 3;
        doc.FrameWidth = 12;
        doc.FrameHeight = 9;
        // The crash test reads these four values back after the recovery, so change them in both
        // places.
        doc.NoInRow = 4;
        doc.BorderWidth = 2;
        doc.Interval = 80;
        doc.Loop = false;
        doc.WriteProject(file(QStringLiteral("saved.mzk")).toStdString());
    }

    QString file(const QString& name) const { return tmp.filePath(name); }
    QString frameFile(const QString& name) const { return file(name + QStringLiteral(".bmp")); }
    QString copies() const { return file(QStringLiteral("state/Mozek/recovery")); }

    // The script gets the binary, the temporary directory, the mode and then the files, in that
    // order. A failed ASSERT here returns from Run only: the calling test goes on to its own
    // checks.
    void Run(const QString& mode, const QStringList& files)
    {
        QProcess run;
        // Standard error joins standard output, so the readAll() in the failure message shows
        // both.
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("xvfb-run"),
                  QStringList{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                              QStringLiteral("bash"), QStringLiteral(MOZEK_E2E_RECOVERY_SCRIPT),
                              QStringLiteral(MOZEK_BINARY), tmp.path(), mode} +
                      files);
        ASSERT_TRUE(run.waitForFinished(180000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString()
                                     << FileText(file(QStringLiteral("program.log"))).toStdString();
    }

    // The project's frames are the named ones, in that order, with the settings
    // of the saved project.
    void ExpectProject(const QString& path, const QStringList& names)
    {
        mozek::ProjectDoc doc;
        ASSERT_NO_THROW(doc.LoadProject(path.toStdString())) << path.toStdString();
        // Fatal, because the loop below indexes Frames by the length of `names`.
        ASSERT_EQ(doc.Frames.size(), size_t(names.size())) << path.toStdString();
        for (qsizetype i = 0; i < names.size(); ++i) {
            EXPECT_EQ(doc.Frames[size_t(i)]->Name, names[i].toStdString());
            // The cast compares the frame as a plain Bitmap with one drawn afresh from its name.
            EXPECT_TRUE(static_cast<const mozek::Bitmap&>(*doc.Frames[size_t(i)]) == Frame(names[i])) << i;
        }
    }

    // A file that cannot be opened gives an empty string, so a missing log only shortens the
    // failure message.
    static QString FileText(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir tmp;
};
} // namespace

TEST_F(RecoveryEndToEnd, KilledWithUnsavedWorkThenRecovered)
{
    // The loose frames are given as z, x, y, so finding x, y, z afterwards shows that the sorted
    // order came back and not the order of the arguments.
    Run(QStringLiteral("crash"), {frameFile(QStringLiteral("z")), frameFile(QStringLiteral("x")),
                                  frameFile(QStringLiteral("y")), file(QStringLiteral("saved.mzk"))});
    // Frames added and every list sorted before the kill; Save All after the recovery.
    ExpectProject(file(QStringLiteral("saved.mzk")), {"b", "c", "d", "new0", "new1"});
    ExpectProject(file(QStringLiteral("untitled.mzk")), {"x", "y", "z"});
    for (const QString& path : {file(QStringLiteral("saved.mzk")), file(QStringLiteral("untitled.mzk"))}) {
        // The bytes are held in a local because the span passed to DecodeProject only points into
        // them.
        const QByteArray bytes = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const mozek::ProjectFileData data =
            mozek::DecodeProject(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())));
        if (path.endsWith(QStringLiteral("saved.mzk"))) {
            EXPECT_EQ(data.NoInRow, 4);
            EXPECT_EQ(data.BorderWidth, 2);
            EXPECT_EQ(data.Interval, 80);
            EXPECT_FALSE(data.Loop);
        }
    }
}

TEST_F(RecoveryEndToEnd, SaveAndNormalExitLeaveNoCopiesAndADamagedOneIsDiscarded)
{
    // A damaged copy left by a process that has ended.
    ASSERT_TRUE(QDir().mkpath(copies()));
    ::chmod(copies().toLocal8Bit().constData(), 0700);
    // A child that exits at once supplies the number of a process that has ended. It leaves by
    // _exit, so the exit handlers and buffered output inherited from the test program do not run
    // twice; waitpid then reaps it, since a zombie would still count as an existing process.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const QString id = QString::fromStdString(mozek::RecoveryFolder::CopyId(dead, 1));
    {
        // The inner block closes both files through their destructors before the permissions are
        // set and the program starts.
        QFile copy(copies() + QLatin1Char('/') + id + QStringLiteral(".mzk"));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("TPF0 cut short");
        QFile record(copies() + QLatin1Char('/') + id + QStringLiteral(".info"));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        // The record is well formed; only the project copy beside it is damaged.
        record.write(QByteArray::fromStdString(mozek::EncodeRecoveryRecord({"lost", "", 1765850000})));
    }
    for (const QString& name : {id + QStringLiteral(".mzk"), id + QStringLiteral(".info")})
        QFile::setPermissions(copies() + QLatin1Char('/') + name, QFile::ReadOwner | QFile::WriteOwner);

    Run(QStringLiteral("exit"), {frameFile(QStringLiteral("z")), frameFile(QStringLiteral("x")),
                                 file(QStringLiteral("saved.mzk"))});
    // Hidden files are listed too, so a leftover under a dotted name would also fail the test. A
    // folder that no longer exists gives the same empty list.
    EXPECT_EQ(QDir(copies()).entryList(QDir::Files | QDir::Hidden), QStringList());
    ExpectProject(file(QStringLiteral("saved.mzk")), {"b", "c", "d"});
}
