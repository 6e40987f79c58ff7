// The manual pages name every option the programs' --help names, so a page
// cannot fall behind the program it describes.
#include "Run.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {
// The page as man shows it: no hyphenation, no overstriking.
QString Rendered(const QString& page)
{
    const RunResult r = RunProgram(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-Tascii"),
                                                      QStringLiteral("-rHY=0"), QStringLiteral("-P-cbou"),
                                                      QStringLiteral("-ww"), page});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, QByteArray()) << "groff warns about " << page.toStdString();
    return QString::fromUtf8(r.out);
}

QString Help(const QString& program, const QStringList& args)
{
    const RunResult r = RunProgram(program, args);
    EXPECT_EQ(r.code, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << r.err.toStdString();
    return QString::fromUtf8(r.out);
}

// "-o", "--per-row": words of their own that start with a dash and a letter.
QSet<QString> Options(const QString& help)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z0-9-]*"));
    QSet<QString> found;
    for (const QRegularExpressionMatch& m : option.globalMatch(help))
        found << m.captured();
    return found;
}

bool Mentions(const QString& page, const QString& word)
{
    return page.contains(QRegularExpression(QStringLiteral("(?<![\\w-])%1(?![\\w-])")
                                                .arg(QRegularExpression::escape(word))));
}
} // namespace

TEST(ManPages, TheSheetToolsPageNamesEveryCommandAndOption)
{
    const QString program = QStringLiteral(MOZEK_SHEET_BINARY);
    const QString page = Rendered(QStringLiteral(MOZEK_SOURCE_DIR "/docs/mozek-sheet.1"));
    const QString usage = Help(program, {QStringLiteral("--help")});
    // The commands are the indented first words under "Commands:".
    static const QRegularExpression command(QStringLiteral("^  ([a-z]+) {2,}"), QRegularExpression::MultilineOption);
    QStringList commands;
    for (const QRegularExpressionMatch& m : command.globalMatch(usage.mid(usage.indexOf(QStringLiteral("Commands:")))))
        commands << m.captured(1);
    ASSERT_GE(commands.size(), 6) << usage.toStdString();

    QSet<QString> options = Options(usage);
    for (const QString& c : commands) {
        EXPECT_TRUE(Mentions(page, c)) << c.toStdString();
        const QSet<QString> own = Options(Help(program, {c, QStringLiteral("--help")}));
        EXPECT_TRUE(own.contains(QStringLiteral("-o")) || c == QLatin1String("info")) << "the options were found";
        options += own;
    }
    EXPECT_TRUE(options.contains(QStringLiteral("--per-row")) && options.contains(QStringLiteral("--no-loop")));
    for (const QString& o : options)
        EXPECT_TRUE(Mentions(page, o)) << o.toStdString() << " is missing from mozek-sheet.1";
}

// Each command's lines under SYNOPSIS name every option its usage names, so
// that an option is not told only further down the page.
TEST(ManPages, TheSynopsisOfEachCommandNamesItsUsagesOptions)
{
    const QString program = QStringLiteral(MOZEK_SHEET_BINARY);
    const QString page = Rendered(QStringLiteral(MOZEK_SOURCE_DIR "/docs/mozek-sheet.1"));
    const qsizetype from = page.indexOf(QStringLiteral("\nSYNOPSIS")), to = page.indexOf(QStringLiteral("\nDESCRIPTION"));
    ASSERT_TRUE(from >= 0 && to > from);
    // One synopsis entry per "mozek-sheet COMMAND", its folded lines joined.
    const QStringList entries = page.mid(from, to - from).simplified().split(QStringLiteral("mozek-sheet "));
    for (const char* command : {"compose", "slice", "pack", "unpack", "info", "export", "animate"}) {
        const QString name = QLatin1String(command);
        QSet<QString> synopsis;
        for (const QString& entry : entries)
            if (entry.startsWith(name + QLatin1Char(' ')))
                synopsis += Options(entry);
        // The usage: from "Usage:" to the first line that is not indented.
        const QString help = Help(program, {name, QStringLiteral("--help")});
        QString usage;
        for (const QString& line : help.split(QLatin1Char('\n'))) {
            if (!usage.isEmpty() && !line.startsWith(QLatin1Char(' ')))
                break;
            usage += line + QLatin1Char('\n');
        }
        ASSERT_TRUE(usage.startsWith(QLatin1String("Usage:"))) << help.toStdString();
        for (const QString& o : Options(usage))
            EXPECT_TRUE(synopsis.contains(o)) << o.toStdString() << " is missing from the synopsis of " << command;
    }
}

TEST(ManPages, TheProgramsPageNamesEveryOption)
{
    const QString page = Rendered(QStringLiteral(MOZEK_SOURCE_DIR "/docs/mozek.1"));
    const QSet<QString> options = Options(Help(QStringLiteral(MOZEK_BINARY), {QStringLiteral("--help")}));
    EXPECT_TRUE(options.contains(QStringLiteral("--version")));
    for (const QString& o : options)
        EXPECT_TRUE(Mentions(page, o)) << o.toStdString() << " is missing from mozek.1";
}
