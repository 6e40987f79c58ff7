#pragma once
#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;

// The About box: the program's name and version.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProductName;
    QLabel* Version;
    QLabel* Label2;
    QTextEdit* RichEdit1;
    QPushButton* OKButton;

    void OKButtonClick();
};
