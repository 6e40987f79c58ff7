#include "Progress.h"

#include "Look.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

TProgressDlg::TProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("  "));
    setModal(false);

    Label1 = new QLabel(QStringLiteral("Loading... Please wait!"), this);
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setPixelSize(19);
    Label1->setFont(font);
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, HeadingBlue(blue));
    Label1->setPalette(blue);
    // 227 x 106 with the text at 16, 16 in 184 x 26, unless the font that
    // stands in for Comic Sans needs more room; the bar spans the width.
    const QSize text = Label1->sizeHint().expandedTo(QSize(184, 26));
    Label1->setGeometry(16, 16, text.width(), text.height());
    setFixedSize(qMax(227, text.width() + 43), 106);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(8, 56, width() - 26, 16);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
}

void TProgressDlg::Start(int maximum)
{
    Label1->setText(QStringLiteral("Loading... Please wait!"));
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(0);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    raise();
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TProgressDlg::StepIt()
{
    const int before = ProgressBar->value() * 200 / qMax(1, ProgressBar->maximum());
    ProgressBar->setValue(ProgressBar->value() + 1);
    // Paint at once, without running the event loop: no timer or command may run
    // in the middle of a load. Only visible steps are painted, so thousands of
    // files cost a few hundred repaints at most.
    if (ProgressBar->value() * 200 / qMax(1, ProgressBar->maximum()) != before)
        ProgressBar->repaint();
}
