#include "Application.h"
#include "DisplayCheck.h"
#include "Forms.h"
#include "Main.h"
#include "Prompts.h"
#include "platform/KeptCopy.h"
#include "platform/OutOfMemory.h"
#include "platform/RunFiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {
const char* const Help = R"(Usage: mozek [FILE]...
Lays equally sized frames (.bmp or PNG files) out as one tiled sprite sheet,
crops them, plays them as an animation and exports the sheet; slices tiled
bitmaps into frames.

The files open as if dropped on the main window, in the order given, once the
windows recorded at the last exit are back: each project file (.mzk) opens in a
window of its own, and files given one after another that are no project files
become the frames of one new project.

Options:
  -h, --help     print this help and exit
  --version      print the version and exit
  --             take every later argument as a file, even one starting with -

The standard Qt options (-platform, -style, ...) are understood too.
)";

bool IsOptionEnd(const char* arg)
{
    return std::strcmp(arg, "--") == 0;
}

// Qt's own options (with one dash or two), those that take the next word as
// their value and those that stand alone: anything else starting with a dash
// is refused before a display is asked for.
const char* const QtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "geometry", "qwindowicon", "qwindowtitle",
                                          "title", "session", "style", "stylesheet", "display", "name",
                                          "visual", "qmljsdebugger"};
const char* const QtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

bool InList(const std::string& name, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (name == list[i])
            return true;
    return false;
}

// The first argument that is no option this program or Qt knows, or null.
const char* UnknownOption(int argc, char* argv[])
{
    for (int i = 1; i < argc && !IsOptionEnd(argv[i]); ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0')
            continue;
        std::string name = arg + (arg[1] == '-' ? 2 : 1);
        const size_t equals = name.find('=');
        const bool inlineValue = equals != std::string::npos;
        name = name.substr(0, equals);
        if (InList(name, QtOptionsWithValue, std::size(QtOptionsWithValue))) {
            if (!inlineValue)
                ++i;
            continue;
        }
        if (!inlineValue && InList(name, QtFlags, std::size(QtFlags)))
            continue;
        return arg;
    }
    return nullptr;
}

void ReportUnknownOption(const char* arg)
{
    std::fprintf(stderr, "mozek: unknown option %s\nTry 'mozek --help'.\n", arg);
}
} // namespace

int main(int argc, char* argv[])
{
    // Answered before any window system is asked for, so they work without a display.
    for (int i = 1; i < argc && !IsOptionEnd(argv[i]); ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", AppTitle.toUtf8().constData());
            return 0;
        }
    }

    if (const char* unknown = UnknownOption(argc, argv)) {
        ReportUnknownOption(unknown);
        return 2;
    }
    if (!HasDisplay(std::vector<std::string>(argv + 1, argv + argc), ProcessEnvironment())) {
        std::fputs(NoDisplayMessage, stderr);
        return 1;
    }

    // A write past a file size limit then fails with an error the user sees,
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    mozek::KeepMemoryReserve();
    // Where the memory runs out past every guard, the program still ends with
    // a line, not an abort.
    mozek::EndQuietlyOnOutOfMemory("mozek: Out of memory\n");
    // A set a killed run left between its renames is made whole, and a file it
    // was writing over put back, before any window opens.
    for (const std::string& line : mozek::SettleUnfinishedRuns())
        std::fprintf(stderr, "mozek: %s\n", line.c_str());
    for (const std::string& line : mozek::RestoreKeptCopies())
        std::fprintf(stderr, "mozek: %s\n", line.c_str());
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mozek"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));
    // Lets the desktop match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("mozek"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("mozek"), QIcon(QStringLiteral(":/mozek.svg"))));

    // What is left once Qt has taken its own options.
    QStringList files;
    bool optionsEnded = false;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            ReportUnknownOption(arg.toLocal8Bit().constData());
            return 2;
        } else {
            files << QFileInfo(arg).absoluteFilePath();
        }
    }

    CreateForms();
    MainForm->CommandLineFiles = files;
    MainForm->showMaximized();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
