#pragma once
#include "Error.h"

#include <QPointer>
#include <QWidget>

class TChild;

class EInvalidChild : public mozek::Error {
public:
    using mozek::Error::Error;
};

// The floating toolbox: shows and edits the layout, crop and animation settings
// of the active project window.
class TToolBox : public QWidget {
    Q_OBJECT
public:
    explicit TToolBox(QWidget* parent = nullptr);

    QPointer<TChild> ActiveChild;

    void SetActiveChild(TChild* child);
    // true: the fields into ActiveChild; false: ActiveChild's values into the fields.
    void UpdateData(bool apply);
    // The project window is going away: stop acting on it at once.
    void ChildClosing(TChild* child);
};
