/*
 * Joins the project's frame list to Qt's model and selection classes in both directions. The list
 * announces changes to its lines in pairs of calls, before and after, which become Qt's begin and
 * end calls, while rowCount and data read the list directly. Selection goes to the view through
 * showSelection and comes back through takeSelection.
 */
#include "FrameListModel.h"

#include <QItemSelectionModel>
#include <QSize>

FrameListModel::FrameListModel(mozek::FrameList& list, QObject* parent) : QAbstractListModel(parent), list_(list)
{
    list_.SetObserver(this);
}

FrameListModel::~FrameListModel()
{
    // Still calls the list, which must therefore outlive this model.
    list_.SetObserver(nullptr);
}

void FrameListModel::setSelectionModel(QItemSelectionModel* selection)
{
    // Otherwise the former selection model would go on changing the list.
    if (selection_)
        disconnect(selection_, nullptr, this, nullptr);
    selection_ = selection;
    if (!selection_)
        return;
    connect(selection_, &QItemSelectionModel::selectionChanged, this, &FrameListModel::takeSelection);
    // At the start the list wins: whatever the new selection model held is replaced.
    showSelection();
}

int FrameListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : list_.LineCount();
}

QVariant FrameListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= list_.LineCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const mozek::TXBitmap* frame = list_.LineFrame(index.row());
        return frame ? QString::fromStdString(frame->Name) : QString();
    }
    case Qt::SizeHintRole:
        // Lines of the list are 15 pixels high.
        return QSize(0, 15);
    default:
        return {};
    }
}

Qt::ItemFlags FrameListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= list_.LineCount())
        return Qt::NoItemFlags;
    // The marker's row is enabled but not selectable, so the user's selection passes it by.
    if (index.row() == list_.DropMarker())
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void FrameListModel::LinesResetting()
{
    syncing_ = true;
    beginResetModel();
}

void FrameListModel::LinesReset()
{
    endResetModel();
    syncing_ = false;
    // A reset empties Qt's selection, so it is filled again from the list. This has to follow the
    // clearing of syncing_, or showSelection would return at once.
    showSelection();
}

void FrameListModel::LinesInserting(int32_t first, int32_t last)
{
    syncing_ = true;
    beginInsertRows(QModelIndex(), first, last);
}

void FrameListModel::LinesInserted()
{
    endInsertRows();
    syncing_ = false;
}

void FrameListModel::LinesRemoving(int32_t first, int32_t last)
{
    // Qt deselects rows that are about to go and signals it; the flag keeps takeSelection from
    // carrying that into the list.
    syncing_ = true;
    beginRemoveRows(QModelIndex(), first, last);
}

void FrameListModel::LinesRemoved()
{
    endRemoveRows();
    syncing_ = false;
}

void FrameListModel::LinesMoving(int32_t first, int32_t last, int32_t to)
{
    syncing_ = true;
    // Qt names the row the block goes in front of, counted before the move.
    beginMoveRows(QModelIndex(), first, last, QModelIndex(), to > first ? to + (last - first + 1) : to);
}

void FrameListModel::LinesMoved()
{
    endMoveRows();
    syncing_ = false;
}

void FrameListModel::SelectionChanged()
{
    showSelection();
}

void FrameListModel::showSelection()
{
    if (!selection_ || syncing_)
        return;
    QItemSelection selected;
    const int32_t lines = list_.LineCount();
    for (int32_t first = 0; first < lines; ++first) {
        if (!list_.LineSelected(first))
            continue;
        int32_t last = first;
        while (last + 1 < lines && list_.LineSelected(last + 1))
            ++last;
        selected.select(index(first), index(last));
        first = last;
    }
    syncing_ = true;
    selection_->select(selected, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void FrameListModel::takeSelection(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (syncing_)
        return;
    syncing_ = true;
    // Only the differences arrive, so lines in neither set keep their state.
    for (const QItemSelectionRange& r : deselected)
        list_.SelectLines(r.top(), r.bottom(), false);
    for (const QItemSelectionRange& r : selected)
        list_.SelectLines(r.top(), r.bottom(), true);
    syncing_ = false;
    // Sent once syncing_ is clear, so a receiver that changes the list's selection sees it reach
    // the view.
    emit selectionEdited();
}
