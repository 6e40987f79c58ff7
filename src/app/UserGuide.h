#pragma once
// Help > User Guide: the program's own guide (docs/user-guide.md, built in),
// with a find field.
#include <QDialog>

class QLineEdit;
class QPushButton;
class QTextBrowser;

class TUserGuide : public QDialog {
    Q_OBJECT
public:
    explicit TUserGuide(QWidget* parent = nullptr);

    QTextBrowser* Text;
    QLineEdit* IDED_Find;
    QPushButton* IDPB_FindNext;

    // Selects the next place that holds the find field's text, from the top
    // again after the last; false when there is none.
    bool FindNext();

    // The guide as it is built in (Markdown).
    static QString GuideText();
};
