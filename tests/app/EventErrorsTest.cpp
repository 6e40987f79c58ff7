// Errors that leave an event handler no guard wraps (a paint, a timer, a slot)
// are shown in the error box, and the program goes on.
#include "Error.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <functional>
#include <new>

namespace {

// A window whose next event of the test's own type throws what `fault` throws.
class FaultyWidget : public QWidget {
public:
    static inline const QEvent::Type Poke = QEvent::Type(QEvent::User + 36);
    std::function<void()> fault;
    int pokes = 0;

    bool event(QEvent* e) override
    {
        if (e->type() != Poke)
            return QWidget::event(e);
        ++pokes;
        if (auto f = std::exchange(fault, nullptr))
            f();
        return true;
    }
};

class EventErrorsTest : public AppTest {};

} // namespace

TEST_F(EventErrorsTest, AreShownAndTheProgramGoesOn)
{
    const struct {
        const char* name;
        std::function<void()> fault;
        QString shown;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, QStringLiteral("Out of memory.")},
        {"array too large", [] { throw std::bad_array_new_length(); }, QStringLiteral("Out of memory.")},
        {"an error of ours", [] { throw mozek::Error("Cannot open file a.bmp"); },
         QStringLiteral("Cannot open file a.bmp.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script.messages.clear();
        FaultyWidget w;
        w.fault = c.fault;
        QEvent sent(FaultyWidget::Poke);
        QCoreApplication::sendEvent(&w, &sent);
        // Posted, as a timer or queued slot reaches a handler.
        w.fault = c.fault;
        QCoreApplication::postEvent(&w, new QEvent(FaultyWidget::Poke));
        QCoreApplication::sendPostedEvents(&w, FaultyWidget::Poke);
        ASSERT_EQ(script.messages.size(), 2u);
        for (const auto& m : script.messages) {
            EXPECT_EQ(m.title, AppTitle);
            EXPECT_EQ(m.text, c.shown);
            EXPECT_TRUE(m.isError);
        }
        // The next event is handled as usual.
        QCoreApplication::sendEvent(&w, &sent);
        EXPECT_EQ(w.pokes, 3);
        EXPECT_EQ(script.messages.size(), 2u);
    }
}
