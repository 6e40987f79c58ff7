#include "Forms.h"
#include "Main.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mozek"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/mozek.png")));
    CreateForms();
    MainForm->showMaximized();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
