#include "Progress.h"

#include "Forms.h"
#include "Look.h"
#include "project/Project.h"
#include "Prompts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TProgressDlg::TProgressDlg(QWidget* parent, Mode mode)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mode_(mode)
{
    setWindowTitle(AppTitle);
    setModal(false);

    Label1 = new QLabel(QStringLiteral("Loading... Please wait!"), this);
    QFont font = CasualFont();
    font.setPixelSize(19);
    Label1->setFont(font);
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, HeadingBlue(blue));
    Label1->setPalette(blue);
    CountLabel = new QLabel(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    connect(CancelButton, &QPushButton::clicked, this, &TProgressDlg::reject);

    // Laid out from the texts' own sizes, so that no font cuts them off; at
    // least as wide as the 227 pixels the window always had.
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(Label1);
    layout->addWidget(CountLabel);
    layout->addWidget(ProgressBar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    ProgressBar->setMinimumWidth(227 - 32);
}

void TProgressDlg::Start(int maximum, const QString& text)
{
    cancelled_ = false;
    Label1->setText(text);
    ProgressBar->setRange(0, maximum);
    ProgressBar->setValue(0);
    CountLabel->setText(QStringLiteral("0 of %1 frames").arg(maximum));
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    raise();
    shownAt_ = QDateTime::currentMSecsSinceEpoch();
    if (mode_ == Mode::Blocking) {
        repaint();
        // Not modal, which would take the main window's active project window
        // away; the program's other input waits instead.
        if (!isModal() && windowModality() == Qt::NonModal)
            QCoreApplication::instance()->installEventFilter(this);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    emit stepped(0);
}

void TProgressDlg::StepIt()
{
    StepTo(ProgressBar->value() + 1);
}

void TProgressDlg::StepTo(int done)
{
    if (!Report(done))
        throw WorkCancelled();
}

bool TProgressDlg::Report(int done)
{
    ProgressBar->setValue(done);
    CountLabel->setText(QStringLiteral("%1 of %2 frames").arg(done).arg(ProgressBar->maximum()));
    emit stepped(done);
    // Cancel is only seen when events run; running them for every frame of
    // thousands would cost more than the frames, so a few times a second.
    // Work beside the event loop leaves that to the loop.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (mode_ == Mode::Blocking && now - shownAt_ >= 40) {
        shownAt_ = now;
        QCoreApplication::processEvents();
    }
    return !cancelled_;
}

void TProgressDlg::Finish()
{
    QCoreApplication::instance()->removeEventFilter(this);
    hide();
}

bool TProgressDlg::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::Drop:
    case QEvent::Close:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() != this)
            return true;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TProgressDlg::reject()
{
    // The work stops at its next frame and hides the window then.
    cancelled_ = true;
}

void TProgressDlg::closeEvent(QCloseEvent* event)
{
    reject();
    event->ignore();
}

WriteProgress::WriteProgress(mozek::ProjectDoc& doc, const QString& text) : doc_(doc)
{
    doc_.WriteProgress = [text](int32_t done, int32_t total) {
        if (!ProgressDlg->isVisible())
            ProgressDlg->Start(total, text);
        ProgressDlg->StepTo(done);
    };
}

WriteProgress::~WriteProgress()
{
    doc_.WriteProgress = nullptr;
    ProgressDlg->Finish();
}
