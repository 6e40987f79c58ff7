#pragma once
#include <QApplication>

// The program's application object: an error that leaves an event handler
// which no guard caught (a paint, a timer, a slot) is shown as the guards show
// theirs, "Out of memory" among them, instead of ending the program.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
