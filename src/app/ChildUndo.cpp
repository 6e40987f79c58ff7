// The project window's undo history: how an edit becomes a step, and how a
// step is put back.
#include "Childwin.h"

#include "Forms.h"
#include "ImportPanel.h"
#include "Main.h"
#include "Prompts.h"
#include "UToolBox.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <utility>

namespace {
class ProjectCommand final : public QUndoCommand {
public:
    ProjectCommand(TChild& child, mozek::ProjectStep step, const QString& text)
        : QUndoCommand(text), child_(child), step_(std::move(step))
    {
    }
    void undo() override { child_.ApplyStep(step_); }
    // Pushed once the edit is done: the first redo has nothing to do.
    void redo() override
    {
        if (!std::exchange(first_, false))
            child_.ApplyStep(step_);
    }

private:
    TChild& child_;
    mozek::ProjectStep step_;
    bool first_ = true;
};
} // namespace

TChild::EditStep::EditStep(TChild& child, QString text) : child_(child), text_(std::move(text))
{
    child_.BeginStep();
}

TChild::EditStep::~EditStep()
{
    // Also when the edit failed half-way: what it did change is a step too.
    try {
        child_.EndStep(text_);
    } catch (...) {
    }
}

void TChild::BeginStep()
{
    if (stepDepth_++ == 0)
        stepBefore_ = mozek::CaptureState(*this);
}

void TChild::EndStep(const QString& text)
{
    if (--stepDepth_ > 0)
        return;
    std::vector<std::unique_ptr<mozek::TXBitmap>> removed = std::move(removed_);
    removed_.clear();
    mozek::ProjectState before = std::move(stepBefore_);
    stepBefore_ = {};
    const mozek::ProjectState after = mozek::CaptureState(*this);
    if (after.SameProject(before))
        return;
    const QString name =
        text.isEmpty() ? QString::fromStdString(mozek::SettingsEditName(before.Settings, after.Settings)) : text;
    UndoStack->push(new ProjectCommand(*this, mozek::ProjectStep(std::move(before), std::move(removed)), name));
}

void TChild::ApplyStep(mozek::ProjectStep& step)
{
    // Undo runs from a menu, not from a handler of this window: errors end here.
    Guarded(this, [&] {
        const mozek::AnimationHold hold(*this);
        step.Exchange(*this);
        if (Animating && FrameCount < 2) {
            Animate(false);
            AnimationRanOut();
        }
        if (Importing) {
            ImportPanel->ShowImportValues();
        } else {
            if (ToolBox && ToolBox->ActiveChild == this)
                ToolBox->UpdateData(false);
            RedrawSheet();
        }
        MainForm->UpdateMenuItems();
        UpdateListButtons();
    });
}
