#include "AnimationDlg.h"

#include "animation/AnimationExport.h"
#include "Childwin.h"
#include "Fields.h"
#include "Forms.h"
#include "Progress.h"
#include "Prompts.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <thread>

TAnimationDlg::TAnimationDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AnimationDlg"));
    setWindowTitle(QStringLiteral("Export animation"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    IDSE_Scale = new QSpinBox(this);
    IDSE_Scale->setObjectName(QStringLiteral("IDSE_Scale"));
    IDSE_Scale->setRange(1, mozek::MaxAnimationScale);
    IDSE_Scale->setSuffix(QStringLiteral(" x"));
    IDSE_Scale->setAccessibleName(QStringLiteral("Scale"));
    form->addRow(QStringLiteral("&Scale:"), IDSE_Scale);
    layout->addLayout(form);

    AddOkCancel(this, layout, IDOK, IDPB_Cancel);
    connect(IDOK, &QPushButton::clicked, this, &QDialog::accept);
}

namespace {

const QString AnimationFilter = QStringLiteral("GIF animation (*.gif);;WebP animation (*.webp)");

// The scale chosen last, for this run of the program.
int LastScale = 1;

} // namespace

void ExportAnimation(QWidget* parent, TChild* target)
{
    QPointer<TChild> child = target;
    if (!child)
        return;
    const QString path = prompts().saveFile(
        parent, {QStringLiteral("Export Animation"), AnimationFilter, QStringLiteral("gif"),
                 StartFolder(AppSettings.ExportDirectory), child->projectName() + QStringLiteral(".gif")});
    if (path.isEmpty() || !child)
        return;
    const std::string out = path.toStdString();
    const mozek::AnimationFormat format = mozek::AnimationFormatFor(out);
    TAnimationDlg dialog(parent);
    dialog.IDSE_Scale->setValue(LastScale);
    if (!prompts().runDialog(&dialog) || !child)
        return;
    LastScale = dialog.IDSE_Scale->value();
    AppSettings.ExportDirectory = QFileInfo(path).absolutePath().toStdString();

    const mozek::AnimationShape shape = mozek::AnimationShapeOf(*child, LastScale);
    const std::vector<int32_t> order =
        mozek::PlayedFrames(child->Frames, child->FrameCount, AppSettings.AnimateFullSequence);
    std::vector<const mozek::Bitmap*> bitmaps;
    for (int32_t i = 0; i < std::min<int32_t>(child->FrameCount, int32_t(child->Frames.size())); ++i)
        bitmaps.push_back(child->Frames[size_t(i)]);
    mozek::BitmapFrames frames(std::move(bitmaps));
    mozek::FileReplacement file(out);

    // The frames are only read while the work runs: the progress window is
    // modal, so no command can change them, and the animation's ticks draw
    // into the sheet image, which the work never touches.
    TProgressDlg progress(parent);
    progress.setWindowModality(Qt::ApplicationModal);
    std::atomic<int32_t> done{0};
    std::atomic<bool> finished{false}, cancelled{false};
    QObject::connect(&progress, &TProgressDlg::stepped, &progress, [&] { cancelled = progress.Cancelled(); });
    progress.Start(int(order.size()), QStringLiteral("Exporting... Please wait!"));
    std::exception_ptr error;
    QEventLoop loop;
    std::thread work([&] {
        try {
            mozek::WriteAnimation(file, format, shape, frames, order, [&](int32_t n) {
                // Cancel stops the work at the next frame, before the file replaces any.
                if (cancelled)
                    throw WorkCancelled();
                done = n;
            });
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &progress, [&] { cancelled = !progress.Report(done); });
    poll.start(50);
    if (!finished)
        loop.exec();
    work.join();
    poll.stop();
    progress.hide();
    if (error)
        std::rethrow_exception(error);
    file.Commit();
    if (format == mozek::AnimationFormat::Gif) {
        const std::string warning = mozek::GifDelayWarning(shape.Interval);
        if (!warning.empty())
            prompts().message(parent, AppTitle, QString::fromStdString(mozek::WithFullStop(
                                                    "The animation is written; " + warning)),
                              false);
    }
}
