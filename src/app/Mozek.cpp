#include "Forms.h"
#include "Main.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mozek"));
    CreateForms();
    MainForm->showMaximized();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
