#include "AnimationDlg.h"

#include "animation/AnimationExport.h"
#include "AnimationJob.h"
#include "Childwin.h"
#include "Fields.h"
#include "Forms.h"
#include "Prompts.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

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
    // The scale field and the buttons alone would leave "Expor…mation".
    FitTitle(this);
}

namespace {

const QString AnimationFilter = QStringLiteral("GIF animation (*.gif);;WebP animation (*.webp)");

// The scale chosen last, for this run of the program.
int LastScale = 1;

} // namespace

void ExportAnimation(QWidget* parent, TChild* target)
{
    QPointer<TChild> child = target;
    // One export of a window at a time: its frames are already being read.
    if (!child || child->Exporting())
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
    std::vector<int32_t> order =
        mozek::PlayedFrames(child->Frames, child->FrameCount, AppSettings.AnimateFullSequence);
    // Runs on by itself; the window it reads waits until it is done.
    new TAnimationJob(*child, parent, out, format, shape, std::move(order));
}
