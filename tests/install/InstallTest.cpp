// cmake --install into a folder of the test's own: the tree, the desktop entry
// and the project file type as the desktop sees them, and the uninstall.
#include "image/BmpCodec.h"
#include "project/ProjectFile.h"
#include "Run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {
// Runs the build's install step and then checks the result through the tools a desktop uses: the
// file tree, desktop-file-validate, the MIME caches and Qt's own type lookup. The fixture gives a
// test a temporary folder and an install helper, which works either staged under a DESTDIR or
// straight into a prefix; the direct installs are then taken away again by the uninstall script.
// What the tests look at is read back from disk or from the exit code and output of the programs
// they start. The small project and bitmap files are made in memory with the program's own
// encoders, so the type lookup meets real contents.
const QString Source = QStringLiteral(MOZEK_SOURCE_DIR);

// What an install puts under its prefix, and where each file comes from in
// the repository (empty: built).
const std::vector<std::pair<QString, QString>> Tree = {
    {"bin/mozek", ""},
    {"bin/mozek-sheet", ""},
    {"share/applications/mozek.desktop", "resources/desktop/mozek.desktop"},
    {"share/icons/hicolor/64x64/apps/mozek.png", "resources/mozek.png"},
    {"share/icons/hicolor/scalable/apps/mozek.svg", "resources/mozek.svg"},
    {"share/man/man1/mozek-sheet.1", "docs/mozek-sheet.1"},
    {"share/man/man1/mozek.1", "docs/mozek.1"},
    {"share/metainfo/io.github.mozek.Mozek.metainfo.xml", "resources/io.github.mozek.Mozek.metainfo.xml"},
    {"share/mime/packages/mozek.xml", "resources/desktop/mozek.xml"},
    {"share/mozek/templates/hash.mustache", "docs/templates/hash.mustache"},
};

// A file that cannot be opened gives empty bytes, just as an empty file does. A check that some
// text is contained then fails, but a check that it is absent would pass, so absence needs another
// check beside it.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder must exist already, as opening for writing creates the file but no folders. The file
// is closed when f goes out of scope, so programs started afterwards see all of it.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray AsBytes(const std::vector<uint8_t>& bytes)
{
    // This QByteArray constructor copies the bytes, so the result may outlive a temporary vector
    // such as the one an encoder returns.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A project file of one 4 x 3 frame, as Save writes it.
QByteArray ProjectBytes()
{
    mozek::ProjectFileData data;
    data.FrameCount = 1;
    data.FrameWidth = 4;
    data.FrameHeight = 3;
    // With one frame the sheet is exactly the frame's size, 4 x 3.
    data.Sheet = mozek::Bitmap(4, 3, 0xFF336699u);
    data.FrameNames = {"walk-000"};
    return AsBytes(mozek::EncodeProject(data));
}

// The environment without any display.
QProcessEnvironment NoDisplay()
{
    // Forcing xcb with no DISPLAY keeps Qt from falling back to a platform that needs no display.
    // A program that gets as far as connecting to one fails, so exit code 0 shows that it answered
    // before that.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}
} // namespace

// Sets up a temporary folder for each test, so that no installed files carry over from one test to
// the next. A fatal failure in SetUp skips the test's body.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // cmake --install of the build, into prefix, under destdir when one is given.
    void install(const QString& prefix, const QString& destdir = QString())
    {
        // CMake puts DESTDIR in front of the prefix. One inherited from the caller's environment
        // would send a plain install elsewhere, so it is removed unless a test asks for it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (destdir.isEmpty())
            env.remove(QStringLiteral("DESTDIR"));
        else
            env.insert(QStringLiteral("DESTDIR"), destdir);
        const RunResult r = RunProgram(QStringLiteral(MOZEK_CMAKE),
                                {QStringLiteral("--install"), QStringLiteral(MOZEK_BUILD_DIR),
                                 QStringLiteral("--prefix"), prefix},
                                env);
        ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    }

    QTemporaryDir dir;
};

TEST_F(InstallTest, TheTreeHoldsTheProgramsTheirPagesAndTheDesktopFiles)
{
    // Staged as a package build stages it: exactly these files, no caches.
    const QString stage = dir.filePath(QStringLiteral("stage"));
    // The two paths join: bin/mozek lands in stage/usr/local/bin/mozek, and the real /usr/local is
    // not touched.
    install(QStringLiteral("/usr/local"), stage);
    const QString root = stage + QStringLiteral("/usr/local/");
    QStringList expected;
    for (const auto& [installed, source] : Tree) {
        expected << installed;
        SCOPED_TRACE(installed.toStdString());
        // A built program has no file in the repository to compare with, so its executable bit is
        // checked instead.
        if (source.isEmpty())
            EXPECT_TRUE(QFileInfo(root + installed).isExecutable());
        else
            EXPECT_EQ(Bytes(root + installed), Bytes(Source + QLatin1Char('/') + source));
    }
    // Sorting makes the order of Tree irrelevant. The lists are compared whole, so a missing file
    // and an extra one both fail, and a newly installed file needs its row in Tree.
    expected.sort();
    EXPECT_EQ(FilesUnder(root), expected);

    const QString entry = root + QStringLiteral("share/applications/mozek.desktop");
    const RunResult valid = RunProgram(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(valid.code, 0);
    EXPECT_EQ(valid.out + valid.err, QByteArray()) << "no hints or warnings either";
    // Whole lines are compared, so a key with further text after the expected value does not pass.
    const QStringList lines = QString::fromUtf8(Bytes(entry)).split(QLatin1Char('\n'));
    for (const char* line : {"Exec=mozek %F", "Icon=mozek", "Categories=Graphics;2DGraphics;",
                             "MimeType=application/x-mozek-project;image/png;image/bmp;"})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;

    // The scalable icon is a square SVG.
    QFile svg(root + QStringLiteral("share/icons/hicolor/scalable/apps/mozek.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QLatin1String("svg"));
    EXPECT_EQ(xml.attributes().value(QLatin1String("viewBox")), QLatin1String("0 0 64 64"));
    // The reader notices malformed XML only when it gets there, so the rest is read before asking
    // for errors.
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

TEST_F(InstallTest, AnInstalledProgramRunsAndItsFileTypeIsKnownUntilUninstalled)
{
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    install(prefix);
    const RunResult version = RunProgram(prefix + QStringLiteral("/bin/mozek"), {QStringLiteral("--version")}, NoDisplay());
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, QByteArray("Mozek 2.0\n"));
    EXPECT_EQ(RunProgram(prefix + QStringLiteral("/bin/mozek-sheet"), {QStringLiteral("--help")}).code, 0);

    // The install told the desktop: the entry opens the type, the type is known
    // by its name and by its first bytes.
    const QString share = prefix + QStringLiteral("/share");
    // The cache lists a type's entries after its equals sign. Ours is the only entry in this
    // prefix, so it follows directly.
    EXPECT_TRUE(Bytes(share + QStringLiteral("/applications/mimeinfo.cache"))
                    .contains("application/x-mozek-project=mozek.desktop;"));
    // Open With offers it for the pictures it takes as frames too.
    for (const char* type : {"image/png=", "image/bmp="})
        EXPECT_TRUE(Bytes(share + QStringLiteral("/applications/mimeinfo.cache"))
                        .contains(QByteArray(type) + "mozek.desktop;"))
            << type;
    // Qt looks for MIME types in these folders. Naming just the prefix, and a data home that does
    // not exist, keeps a Mozek type installed on the machine from answering instead. They are set
    // before the lookup and stay set for the rest of the process.
    qputenv("XDG_DATA_DIRS", share.toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("no-data")).toUtf8());
    // The first and last names have no extension, so only their contents can tell their type; the
    // middle one has the right extension and the wrong contents.
    const QString project = dir.filePath(QStringLiteral("renamed-project")),
                  named = dir.filePath(QStringLiteral("notes.mzk")),
                  bitmap = dir.filePath(QStringLiteral("picture"));
    WriteBytes(project, ProjectBytes());
    WriteBytes(named, "not a project, but named like one");
    WriteBytes(bitmap, AsBytes(mozek::EncodeBmp(mozek::Bitmap(4, 3, 0xFF336699u))));
    const QMimeDatabase mime;
    EXPECT_EQ(mime.mimeTypeForFile(project).name(), QStringLiteral("application/x-mozek-project"));
    // MatchExtension goes by the name alone, so the text inside does not count.
    EXPECT_EQ(mime.mimeTypeForFile(named, QMimeDatabase::MatchExtension).name(),
              QStringLiteral("application/x-mozek-project"));
    // The counterpart to the first check: the rule for first bytes must not claim another binary
    // format.
    EXPECT_NE(mime.mimeTypeForFile(bitmap).name(), QStringLiteral("application/x-mozek-project"));
    EXPECT_EQ(mime.mimeTypeForName(QStringLiteral("application/x-mozek-project")).iconName(), QStringLiteral("mozek"));

    const RunResult removed =
        RunProgram(QStringLiteral("bash"), {Source + QStringLiteral("/scripts/uninstall"), QStringLiteral(MOZEK_BUILD_DIR), prefix});
    ASSERT_EQ(removed.code, 0) << removed.err.toStdString();
    // Nothing else was in the prefix: the caches that only this install fed go
    // too, and so do the folders it emptied, but for those every prefix has.
    EXPECT_EQ(FilesUnder(prefix), QStringList());
    QStringList folders;
    QDirIterator it(prefix, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << QDir(prefix).relativeFilePath(it.next());
    // The iterator promises no order, so the paths are sorted before they are joined and compared
    // as one string.
    folders.sort();
    EXPECT_EQ(folders.join(QLatin1Char(' ')).toStdString(), "bin share share/man share/man/man1");
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    const RunResult version = RunProgram(QStringLiteral(MOZEK_BINARY), {QStringLiteral("--version")}, NoDisplay());
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QByteArray("Mozek 2.0\n"));
    for (const char* help : {"--help", "-h"}) {
        const RunResult r = RunProgram(QStringLiteral(MOZEK_BINARY), {QLatin1String(help)}, NoDisplay());
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("Usage: mozek [FILE]...\n")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("(.bmp or PNG files)")) << r.out.toStdString();
        // Help belongs on standard output, and a warning from Qt about the missing display would
        // show up here.
        EXPECT_EQ(r.err, QByteArray());
    }
    // Past "--" it is a file, which needs the display that is not there.
    EXPECT_NE(RunProgram(QStringLiteral(MOZEK_BINARY), {QStringLiteral("--"), QStringLiteral("--help")}, NoDisplay()).code, 0);
}

TEST_F(InstallTest, UninstallLeavesWhatOthersInstalledAndTheirFileTypes)
{
    const QString prefix = dir.filePath(QStringLiteral("prefix"));
    const QString others = prefix + QStringLiteral("/share/mime/packages/other.xml");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(others).path()));
    // Written before the install, so that the MIME cache the install builds holds both types.
    WriteBytes(others, "<?xml version=\"1.0\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"application/x-other\"><glob pattern=\"*.other\"/></mime-type>\n"
                       "</mime-info>\n");
    install(prefix);
    const QString globs = prefix + QStringLiteral("/share/mime/globs2");
    // Without this the last check would prove nothing, as the pattern might never have been there.
    ASSERT_TRUE(Bytes(globs).contains("*.mzk"));

    const RunResult removed = RunProgram(QStringLiteral("bash"), {Source + QStringLiteral("/scripts/uninstall"),
                                                                  QStringLiteral(MOZEK_BUILD_DIR), prefix});
    ASSERT_EQ(removed.code, 0) << removed.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(others));
    // Shows that the cache is still there and still readable, which gives the absence checked next
    // its meaning.
    EXPECT_TRUE(Bytes(globs).contains("*.other"));
    EXPECT_FALSE(Bytes(globs).contains("*.mzk"));
}
