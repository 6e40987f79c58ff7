#include "Forms.h"
#include "Main.h"

#include <QApplication>
#include <QIcon>

#include <csignal>

int main(int argc, char* argv[])
{
    // A write past a file size limit then fails with an error the user sees,
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mozek"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/mozek.png")));
    CreateForms();
    MainForm->showMaximized();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
