/*
 * Wraps Qt's event delivery, turning standard exceptions into messages over the active window.
 */
#include "Application.h"

#include "Prompts.h"

#include <new>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, its base, which would otherwise take it and show what().
        ShowOutOfMemory(activeWindow());
    } catch (const std::exception& e) {
        ShowException(activeWindow(), e.what());
    }
    return false;
}
