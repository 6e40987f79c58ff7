// The Debian package: built from the install rules, checked by Debian's own
// tools, installed on this machine and removed again. Installing needs root,
// so elsewhere every case is skipped.
#include "project/ProjectFile.h"
#include "Run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

// Readable failure messages: the text, not its UTF-16 units.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {
const QString Source = QStringLiteral(MOZEK_SOURCE_DIR);
// Relative to the root, without a leading slash, so it compares directly with the entries of files
// and can be joined to tree.
const QString Metainfo = QStringLiteral("usr/share/metainfo/io.github.mozek.Mozek.metainfo.xml");
const QString ProjectType = QStringLiteral("application/x-mozek-project");
// The one frame of the project that the installed program opens: a colour
// that nothing else on the screen has.
constexpr uint32_t FrameColour = 0xFF1F7A4Du;
// The screen check further down wants at least 40 * 30 = 1200 pixels of the frame's colour.
constexpr int FrameWidth = 40, FrameHeight = 30;

// A file that cannot be opened reads as empty, so a search in a cache that is gone finds nothing
// instead of failing.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty parts are dropped because output ends in a newline: "a\nb\n" gives two lines, not three.
QStringList Lines(const QByteArray& text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The environment of a user with no settings of their own, who sees the
// system's data and programs only (not a make install into /usr/local).
QProcessEnvironment FreshUser(const QString& home)
{
    // Starts from the caller's environment, so what is not replaced below still reaches the
    // program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    // Both directories lie under the case's scratch directory, so defaults the real user has
    // chosen cannot answer for the package.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/share"));
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    return env;
}

QProcessEnvironment Apt()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps debconf from asking questions: nobody is there to answer, and apt would wait until
    // RunProgram gives up.
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    return env;
}

// The exit code alone is not enough: dpkg still knows a package that was removed but whose
// configuration files remain, under another status than "installed".
bool PackageInstalled()
{
    const RunResult r = RunProgram(QStringLiteral("dpkg-query"),
                                   {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"), QStringLiteral("mozek")});
    return r.code == 0 && r.out == "installed";
}

// Purge takes configuration files away too, which a plain remove would keep. Waiting up to 60
// seconds for dpkg's lock lets another apt run finish, and stays below the 120 seconds RunProgram
// allows.
RunResult RemovePackage()
{
    return RunProgram(QStringLiteral("apt-get"),
                      {QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=60"), QStringLiteral("purge"),
                       QStringLiteral("-y"), QStringLiteral("mozek")},
                      Apt());
}

// Whether the desktop's caches in /usr/share know the project file type, and
// what opens it.
void ExpectCachesKnowTheType(bool known, const QString& home)
{
    // A line of globs2 reads weight:type:pattern, so the leading colon ties the match to the whole
    // type name, as in "50:application/x-mozek-project:*.mzk".
    EXPECT_EQ(Bytes(QStringLiteral("/usr/share/mime/globs2")).contains(":application/x-mozek-project:*.mzk"), known);
    EXPECT_EQ(Bytes(QStringLiteral("/usr/share/applications/mimeinfo.cache")).contains("mozek.desktop"), known);
    const RunResult gio = RunProgram(QStringLiteral("gio"), {QStringLiteral("mime"), ProjectType}, FreshUser(home));
    EXPECT_EQ(gio.code, 0) << gio.err.toStdString();
    // Only the first line names the default; gio lists the registered applications after it.
    const QString answer = QString::fromUtf8(gio.out).section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(answer, known ? QStringLiteral("Default application for “%1”: mozek.desktop").arg(ProjectType)
                            : QStringLiteral("No default applications for “%1”").arg(ProjectType));
}

// A tag of appstreamcli's or lintian's report: "W: mozek: tag [where]" or
// "P: id:line: tag value" gives its severity letter and the tag.
QString Tag(const QString& line, int field)
{
    // Fields are split at single spaces and counted from 0: "W: mozek: some-tag where" with field
    // 2 gives "W some-tag".
    return line.left(1) + QLatin1Char(' ') + line.section(QLatin1Char(' '), field, field);
}
} // namespace

// The package is built and unpacked once for the whole suite, and the cases share the result
// through the static members. Only the last case changes the machine; the others read the .deb and
// its unpacked tree.
class PackageTest : public ::testing::Test {
protected:
    // Nothing is reported here: a reason to skip goes into skipped, a broken build into failure,
    // and SetUp turns them into the result of each case. The checks that may skip for want of root
    // or tools come before the costly build.
    static void SetUpTestSuite()
    {
        if (geteuid() != 0) {
            skipped = QStringLiteral("installs a Debian package, which needs root (as in CI): skipped");
            return;
        }
        for (const char* tool : {"apt-get", "dpkg-deb", "lintian", "appstreamcli", "gio", "xvfb-run"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                skipped = QStringLiteral("%1 is missing (scripts/install-deps installs it): skipped").arg(QLatin1String(tool));
                return;
            }
        // Without this check the suite would install over the user's own copy and then purge it.
        if (PackageInstalled()) {
            skipped = QStringLiteral("the mozek package is installed already and is left alone "
                                     "(apt-get purge mozek, then run this again): skipped");
            return;
        }
        work = new QTemporaryDir;
        // apt reads the package as its own unprivileged user.
        QFile::setPermissions(work->path(), QFile::permissions(work->path()) | QFile::ReadOther | QFile::ExeOther);
        // The package goes into the fresh work directory, so the listing below can find only what
        // this run built.
        const RunResult built = RunProgram(QStringLiteral(MOZEK_CPACK),
                                           {QStringLiteral("--config"), QStringLiteral(MOZEK_BUILD_DIR "/CPackConfig.cmake"),
                                            QStringLiteral("-B"), work->filePath(QStringLiteral("package"))});
        const QStringList debs = QDir(work->filePath(QStringLiteral("package"))).entryList({QStringLiteral("*.deb")});
        // Exactly one .deb is wanted, since the first is taken as the package. If cpack made no
        // directory the list is empty, and this branch catches that as well.
        if (built.code != 0 || debs.size() != 1) {
            failure = QString::fromUtf8("cpack: " + built.out + built.err);
            return;
        }
        deb = work->filePath(QStringLiteral("package/") + debs.front());
        tree = work->filePath(QStringLiteral("tree"));
        // This only unpacks the files: dpkg's database stays as it is and no maintainer script
        // runs.
        const RunResult unpacked = RunProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, tree});
        if (unpacked.code != 0) {
            failure = QString::fromUtf8("dpkg-deb -x: " + unpacked.err);
            return;
        }
        // The paths are relative to tree, so "usr/bin/mozek" here is "/usr/bin/mozek" once
        // installed. The list is sorted, which the comparison with make install's tree relies on.
        files = FilesUnder(tree);
        // A file of the package that is there already belongs to someone else.
        for (const QString& file : files)
            if (QFileInfo::exists(QLatin1Char('/') + file)) {
                // Installing would overwrite such a file and purging would delete it, so one match
                // is enough to skip the suite.
                skipped = QStringLiteral("/%1 is there already, installed some other way, and is left alone: skipped").arg(file);
                return;
            }
    }

    // Does nothing to the system unless the install case was reached, and nothing either if that
    // case already removed the package.
    static void TearDownTestSuite()
    {
        // However a case ended, the machine is left without the package.
        if (installedHere && PackageInstalled())
            RemovePackage();
        // Still null when the suite was skipped before the directory was made, which delete
        // accepts. Otherwise this also removes the .deb and the unpacked tree from disk.
        delete work;
        work = nullptr;
    }

    // Runs before each case. The skip comes first, and a failed assertion here keeps the case's
    // body from running, so a body can count on deb, tree and files being set.
    void SetUp() override
    {
        if (!skipped.isEmpty())
            GTEST_SKIP() << skipped.toStdString();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_TRUE(scratch.isValid());
    }

    // A pointer, so that the directory is made only when the suite gets that far and is removed at
    // its end, not when the program exits.
    static inline QTemporaryDir* work = nullptr;
    static inline QString skipped, failure, deb, tree;
    static inline QStringList files; // the package's files, relative to /
    // Tells TearDownTestSuite that an installed package is this suite's own and may be purged.
    static inline bool installedHere = false;
    QTemporaryDir scratch;
};

TEST_F(PackageTest, HoldsWhatMakeInstallPutsInPlaceAndWhatDebianAsks)
{
    // make install's tree, staged as for /usr: the same files, the manual
    // pages compressed, and the package's copyright and changelog beside.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With DESTDIR the files land in stage/usr/..., so their paths relative to stage have the same
    // form as those in files.
    env.insert(QStringLiteral("DESTDIR"), scratch.filePath(QStringLiteral("stage")));
    const RunResult installed = RunProgram(QStringLiteral(MOZEK_CMAKE),
                                           {QStringLiteral("--install"), QStringLiteral(MOZEK_BUILD_DIR),
                                            QStringLiteral("--prefix"), QStringLiteral("/usr")},
                                           env);
    ASSERT_EQ(installed.code, 0) << installed.err.toStdString();
    QStringList expected = {QStringLiteral("usr/share/doc/mozek/changelog.Debian.gz"),
                            QStringLiteral("usr/share/doc/mozek/copyright")};
    // For instance usr/share/man/man1/mozek.1 becomes usr/share/man/man1/mozek.1.gz, while
    // usr/bin/mozek stays as it is.
    for (QString file : FilesUnder(scratch.filePath(QStringLiteral("stage"))))
        expected << (file.startsWith(QLatin1String("usr/share/man/")) ? file + QStringLiteral(".gz") : file);
    // Lists compare position by position, and the two entries put in front and the added suffixes
    // can break the order FilesUnder gave.
    expected.sort();
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(files.contains(Metainfo));

    for (const char* page : {"mozek.1", "mozek-sheet.1"}) {
        // The pages are compared unpacked, since the compressed bytes also depend on how gzip was
        // called.
        const RunResult text = RunProgram(QStringLiteral("gzip"), {QStringLiteral("-dc"), tree + QStringLiteral("/usr/share/man/man1/%1.gz").arg(QLatin1String(page))});
        EXPECT_EQ(text.out, Bytes(Source + QStringLiteral("/docs/") + QLatin1String(page))) << page;
    }
    EXPECT_EQ(Bytes(tree + QStringLiteral("/usr/share/doc/mozek/copyright")), Bytes(Source + QStringLiteral("/resources/debian/copyright")));

    // Asked of dpkg, so the expected name fits the machine: on amd64 it is mozek_2.0-1_amd64.deb.
    const QString arch = QString::fromUtf8(RunProgram(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out).trimmed();
    EXPECT_EQ(QFileInfo(deb).fileName(), QStringLiteral("mozek_2.0-1_%1.deb").arg(arch));
    // Reads one control field of the .deb. Nothing needs capturing, as deb is static; trimming
    // removes the newline that dpkg-deb prints.
    auto field = [](const char* name) {
        return QString::fromUtf8(RunProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QLatin1String(name)}).out).trimmed();
    };
    const std::vector<std::pair<const char*, QString>> fields = {
        {"Package", QStringLiteral("mozek")},
        {"Version", QStringLiteral("2.0-1")},
        {"Architecture", arch},
        {"Section", QStringLiteral("graphics")},
        {"Priority", QStringLiteral("optional")},
        {"Homepage", QStringLiteral("https://github.com/mozek/mozek")},
    };
    for (const auto& [name, value] : fields)
        EXPECT_EQ(field(name), value) << name;
    EXPECT_TRUE(field("Maintainer").contains(QRegularExpression(QStringLiteral("^Mozek maintainers <[^ ]+@[^ ]+>$"))));
    // The first line is the short description, and the lines after it are the long one.
    const QStringList description = field("Description").split(QLatin1Char('\n'));
    EXPECT_GT(description.size(), 3);
    EXPECT_TRUE(description.front().startsWith(QLatin1String("sprite sheet maker"))) << description.front().toStdString();
    // What the program does today, not only what the first one did.
    for (const char* said : {"PNG", "frame data", "PixiJS", "GIF", "WebP", "recovery"})
        EXPECT_TRUE(field("Description").contains(QLatin1String(said))) << said;

    // The libraries the programs link, as dpkg-shlibdeps found them.
    const QString depends = field("Depends");
    // The name must stand at the start or after a comma and carry a minimum version: "libc6 (>=
    // 2.34)" matches, "libc6-dev (>= 2.34)" does not.
    for (const char* library : {"libc6", "libqt6core6", "libqt6widgets6", "libqt6svg6", "libspng0"})
        EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral("(^|, )%1 \\(>= [^)]+\\)(,|$)").arg(QLatin1String(library)))))
            << library << " in " << depends.toStdString();
    // The face the frame list asks for where Comic Sans MS is missing.
    EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral("(^|, )fonts-comic-neue(,|$)"))))
        << depends.toStdString();
}

TEST_F(PackageTest, ItsAppStreamEntryAndTheWholePackagePassDebiansChecks)
{
    // The software centre entry, with the desktop entry it names, as the
    // installed tree holds them. The screenshot's address cannot be fetched here.
    const RunResult valid = RunProgram(QStringLiteral("appstreamcli"),
                                       {QStringLiteral("validate-tree"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"), tree});
    EXPECT_EQ(valid.code, 0) << valid.out.toStdString() << valid.err.toStdString();
    // The tags are collected and compared as a whole, so a new remark fails the case even where
    // appstreamcli still exits with 0.
    QStringList tags;
    for (const QString& line : Lines(valid.out))
        if (line.trimmed().contains(QRegularExpression(QStringLiteral("^[EWIP]: "))))
            tags << Tag(line.trimmed(), 2);
    // The id keeps its capital letters, as the reverse domain name is spelt.
    EXPECT_EQ(tags, QStringList{QStringLiteral("P cid-contains-uppercase-letter")}) << valid.out.toStdString();

    // What the entry says matches what the package holds.
    QFile file(tree + QLatin1Char('/') + Metainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList binaries, mediatypes, launchables, versions, screenshots;
    // One pass in document order sorts the elements of interest into lists; the loop ends at the
    // end of the document or at the first error.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        // Stays null for elements whose text is not wanted, and these are passed over.
        QStringList* list = name == QLatin1String("binary") ? &binaries
            : name == QLatin1String("mediatype")            ? &mediatypes
            : name == QLatin1String("launchable")           ? &launchables
            : name == QLatin1String("image")                ? &screenshots
                                                            : nullptr;
        // Only the attribute is taken. A release may hold child elements, and readElementText
        // reports an error when it meets one.
        if (name == QLatin1String("release"))
            versions << xml.attributes().value(QLatin1String("version")).toString();
        if (list)
            *list << xml.readElementText();
    }
    // The loop also ends on malformed XML, so without this check half-filled lists would be
    // compared.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(binaries, (QStringList{QStringLiteral("mozek"), QStringLiteral("mozek-sheet")}));
    for (const QString& binary : binaries)
        EXPECT_TRUE(files.contains(QStringLiteral("usr/bin/") + binary)) << binary.toStdString();
    EXPECT_EQ(mediatypes, QStringList{ProjectType});
    EXPECT_TRUE(Bytes(tree + QStringLiteral("/usr/share/mime/packages/mozek.xml")).contains("type=\"" + ProjectType.toUtf8() + "\""));
    EXPECT_EQ(launchables, QStringList{QStringLiteral("mozek.desktop")});
    EXPECT_TRUE(files.contains(QStringLiteral("usr/share/applications/mozek.desktop")));
    // The first release listed has to be the packaged version. value(0) gives an empty string when
    // there is none, so the comparison fails without reading past the end.
    EXPECT_EQ(versions.value(0), QStringLiteral("2.0"));
    // Has to stop the case here, because front() needs an element.
    ASSERT_EQ(screenshots.size(), 1);
    EXPECT_TRUE(screenshots.front().endsWith(QLatin1String("/docs/screenshot.png"))) << screenshots.front().toStdString();

    // No errors. The one warning left: the changelog closes no bug of
    // Debian's, as a package made outside Debian's archive has none to close.
    const RunResult lintian = RunProgram(QStringLiteral("lintian"), {deb});
    tags.clear();
    for (const QString& line : Lines(lintian.out))
        if (line.contains(QRegularExpression(QStringLiteral("^[EW]: "))))
            tags << Tag(line, 2);
    EXPECT_EQ(tags, QStringList{QStringLiteral("W initial-upload-closes-no-bugs")}) << lintian.out.toStdString();
}

TEST_F(PackageTest, InstalledItOpensProjectsAndRemovedItLeavesNothingBehind)
{
    // Set before apt-get runs, so that the package is purged at the end even if an assertion below
    // ends the case early.
    installedHere = true;
    // The argument is a path with slashes, which makes apt-get install that file, along with its
    // dependencies, and not look for a package of that name.
    const RunResult installed = RunProgram(QStringLiteral("apt-get"),
                                           {QStringLiteral("-o"), QStringLiteral("DPkg::Lock::Timeout=60"), QStringLiteral("install"),
                                            QStringLiteral("-y"), QStringLiteral("--no-install-recommends"), deb},
                                           Apt());
    ASSERT_EQ(installed.code, 0) << installed.out.toStdString() << installed.err.toStdString();
    ASSERT_TRUE(PackageInstalled());
    // dpkg lists the directories as well, so the package's files are looked up in the list and the
    // two are not compared whole.
    const QStringList listed = Lines(RunProgram(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), QStringLiteral("mozek")}).out);
    for (const QString& file : files) {
        EXPECT_TRUE(listed.contains(QLatin1Char('/') + file)) << file.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QLatin1Char('/') + file)) << file.toStdString();
    }

    // Run by full path, so that a copy elsewhere on the PATH cannot answer.
    const RunResult version = RunProgram(QStringLiteral("/usr/bin/mozek"), {QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QByteArray("Mozek 2.0\n"));
    const RunResult sheet = RunProgram(QStringLiteral("/usr/bin/mozek-sheet"), {QStringLiteral("--version")});
    EXPECT_EQ(sheet.code, 0) << sheet.err.toStdString();
    EXPECT_EQ(sheet.out, QByteArray("mozek-sheet 2.0\n"));
    ExpectCachesKnowTheType(true, scratch.path());

    // A project opened as a file manager opens it: the installed program
    // starts and shows the project's frame.
    mozek::ProjectFileData data;
    // With a single frame, the sheet has exactly the size of that frame and is filled with its
    // colour.
    data.FrameCount = 1;
    data.FrameWidth = FrameWidth;
    data.FrameHeight = FrameHeight;
    data.Sheet = mozek::Bitmap(FrameWidth, FrameHeight, FrameColour);
    data.FrameNames = {"still-000"};
    const std::vector<uint8_t> bytes = mozek::EncodeProject(data);
    const QString project = scratch.filePath(QStringLiteral("still.mzk"));
    {
        // The inner scope closes the file, so all its bytes are written before the program opens
        // it.
        QFile f(project);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    // The script gets this directory as its first argument; the program's path and the screenshot
    // are read back from it.
    const QString out = scratch.filePath(QStringLiteral("screen"));
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/config")));
    {
        // Turns off the hints at start up, which could otherwise cover the frame whose pixels are
        // counted.
        QFile settings(out + QStringLiteral("/config/Mozek"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Environment Settings]\r\nShow hints at start up=0\r\n");
    }
    // -a picks a free display number, so a running X server is no obstacle. The 24-bit screen
    // keeps the frame's colour exact, which the pixel comparison needs.
    const RunResult opened = RunProgram(QStringLiteral("xvfb-run"),
                                        {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                                         QStringLiteral("bash"), QStringLiteral(MOZEK_OPEN_SCRIPT), out, project},
                                        FreshUser(scratch.path()));
    ASSERT_EQ(opened.code, 0) << opened.out.toStdString() << opened.err.toStdString();
    // Shows that opening the project led to the installed program and not to a build elsewhere.
    EXPECT_EQ(Bytes(out + QStringLiteral("/program")).trimmed(), QByteArray("/usr/bin/mozek"));
    const QImage screen(out + QStringLiteral("/screenshot.png"));
    ASSERT_FALSE(screen.isNull());
    int shown = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            shown += (screen.pixel(x, y) & 0xFFFFFFu) == (FrameColour & 0xFFFFFFu);
    // More pixels than the frame has are accepted, since it may be shown in more than one place.
    EXPECT_GE(shown, FrameWidth * FrameHeight) << "the project's frame is not on the screen";

    // Removed within the case, not left to the teardown, so that what remains can be checked.
    const RunResult removed = RemovePackage();
    ASSERT_EQ(removed.code, 0) << removed.out.toStdString() << removed.err.toStdString();
    EXPECT_FALSE(PackageInstalled());
    for (const QString& file : files)
        EXPECT_FALSE(QFileInfo::exists(QLatin1Char('/') + file)) << file.toStdString();
    // Checked by itself because files holds no directories, and an empty one left behind would go
    // unnoticed.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/usr/share/doc/mozek")));
    ExpectCachesKnowTheType(false, scratch.path());
}
