/*
 * Shows the built-in Markdown guide in a modeless dialog and searches it. The constructor loads
 * the text once through GuideText and ties both Return in the find field and the button to
 * FindNext. The search position lives in the browser's text cursor alone, so a search goes on from
 * the last match or from where the reader clicked.
 */
#include "UserGuide.h"

#include "Prompts.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

TUserGuide::TUserGuide(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UserGuide"));
    setWindowTitle(QStringLiteral("Mozek User Guide"));
    setModal(false);
    resize(760, 600);
    auto* layout = new QVBoxLayout(this);
    auto* findRow = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Find:"), this);
    IDED_Find = new QLineEdit(this);
    IDED_Find->setObjectName(QStringLiteral("IDED_Find"));
    IDED_Find->setClearButtonEnabled(true);
    label->setBuddy(IDED_Find);
    IDPB_FindNext = new QPushButton(QStringLiteral("Find &Next"), this);
    IDPB_FindNext->setObjectName(QStringLiteral("IDPB_FindNext"));
    // Dialog buttons are auto-default otherwise, and Return in the field would then also click
    // this one, running FindNext twice and skipping a match.
    IDPB_FindNext->setAutoDefault(false);
    findRow->addWidget(label);
    findRow->addWidget(IDED_Find, 1);
    findRow->addWidget(IDPB_FindNext);
    layout->addLayout(findRow);

    Text = new QTextBrowser(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setOpenExternalLinks(true);
    Text->setMarkdown(GuideText());
    layout->addWidget(Text, 1);

    connect(IDED_Find, &QLineEdit::returnPressed, this, &TUserGuide::FindNext);
    connect(IDPB_FindNext, &QPushButton::clicked, this, &TUserGuide::FindNext);
}

QString TUserGuide::GuideText()
{
    QFile file(QStringLiteral(":/guide/user-guide.md"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString text = QString::fromUtf8(file.readAll());
    // The guide's pictures are not shipped with the program.
    static const QRegularExpression pictures(QStringLiteral("^!\\[[^\\n]*\\n"),
                                             QRegularExpression::MultilineOption);
    // The line break goes with the picture, so no empty line stays behind.
    text.remove(pictures);
    return text;
}

bool TUserGuide::FindNext()
{
    const QString wanted = IDED_Find->text();
    if (wanted.isEmpty())
        return false;
    if (Text->find(wanted))
        return true;
    // From the top again.
    QTextCursor top = Text->textCursor();
    // A failed find leaves the cursor in place, so it must be moved before the second try.
    top.movePosition(QTextCursor::Start);
    Text->setTextCursor(top);
    return Text->find(wanted);
}
