/*
 * Builds the whole About dialog in its constructor: a banner on top, a sunken panel with pictures,
 * name, version and a scrolling text, and a centred OK button. Qt's parent links own the widgets,
 * so the member pointers must not be deleted separately. The button's click leads to the one slot,
 * which closes the dialog.
 */
#include "About.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// The parent owns the label, so callers only place it in a layout. A resource that cannot be
// loaded gives a null pixmap and thus an empty label, with no error.
QLabel* Picture(QWidget* parent, const QString& resource)
{
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap(resource));
    return label;
}

// Read below as Latin-1, so a character beyond ASCII saved here as UTF-8 would show as two or more
// wrong ones; an HTML entity avoids that.
const char* const Information =
    "<p><b>Mozek</b> lays a sequence of equally sized bitmaps out as one tiled sheet, crops every frame to a "
    "common rectangle, plays the frames as an animation and slices tiled bitmaps back into frames.</p>"
    "<p>Thanks to everyone who drew sprites with it, sent bug reports and asked for one more feature, and to the "
    "people behind the Qt toolkit, on which this version runs.</p>"
    "<p>Questions and suggestions are welcome at support@mozek.app.</p>";
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Mozek"));
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Picture(this, QStringLiteral(":/banner.png")));

    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* grid = new QGridLayout(panel);
    // Spans rows 0 and 1, so the name and the version stack beside it in column 1.
    grid->addWidget(Picture(panel, QStringLiteral(":/mozek.png")), 0, 0, 2, 1, Qt::AlignTop);
    ProductName = new QLabel(QStringLiteral("MOZEK"), panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    // A copy of the label's font: doubling it, say from 9 to 18 points, shows only after setFont.
    QFont big = ProductName->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    ProductName->setFont(big);
    grid->addWidget(ProductName, 0, 1);
    Version = new QLabel(panel);
    Version->setObjectName(QStringLiteral("Version"));
    grid->addWidget(Version, 1, 1, Qt::AlignTop);
    grid->addWidget(Picture(panel, QStringLiteral(":/crop.png")), 0, 2, Qt::AlignTop | Qt::AlignRight);
    Label2 = new QLabel(QStringLiteral("Information and special thanx:"), panel);
    Label2->setObjectName(QStringLiteral("Label2"));
    grid->addWidget(Label2, 2, 0, 1, 3);
    RichEdit1 = new QTextEdit(panel);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    // Screen readers announce the text by its caption, so Label2 has to be created first.
    RichEdit1->setAccessibleName(Label2->text());
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setStyleSheet(QStringLiteral("QTextEdit { background: black; color: #4d7dff; }"));
    RichEdit1->setHtml(QString::fromLatin1(Information));
    RichEdit1->setFixedHeight(120);
    grid->addWidget(RichEdit1, 3, 0, 1, 3);
    // Spare width goes to the middle column, which keeps the two pictures at the edges.
    grid->setColumnStretch(1, 1);
    layout->addWidget(panel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    buttons->addWidget(OKButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Holds the dialog at its layout's size hint, so it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    // FormCreate
    Version->setText(QStringLiteral("Version 2.00."));
}

// Hides the dialog with the result Accepted; whoever created it still has to dispose of it.
void TAboutBox::OKButtonClick()
{
    accept();
}
