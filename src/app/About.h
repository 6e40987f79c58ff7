#pragma once
#include <QDialog>

// The About box; its full contents come with the hints and About dialogs.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};
