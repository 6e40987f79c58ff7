#pragma once
// The frame list as the list control sees it: one row per line of the project's
// frame list, the drag's marker a blank row. The rows and the selection are the
// list's; this model only passes them on, and hands the user's selection back.
#include "project/FrameList.h"

#include <QAbstractListModel>
#include <QPointer>

class QItemSelection;
class QItemSelectionModel;

class FrameListModel : public QAbstractListModel, public mozek::FrameListObserver {
    Q_OBJECT
public:
    FrameListModel(mozek::FrameList& list, QObject* parent = nullptr);
    ~FrameListModel() override;

    // The view's selection follows the list's, and the user's changes to it go
    // back into the list.
    void setSelectionModel(QItemSelectionModel* selection);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The user changed the selection (by mouse or keyboard).
    void selectionEdited();

private:
    void LinesResetting() override;
    void LinesReset() override;
    void LinesInserting(int32_t first, int32_t last) override;
    void LinesInserted() override;
    void LinesRemoving(int32_t first, int32_t last) override;
    void LinesRemoved() override;
    void LinesMoving(int32_t first, int32_t last, int32_t to) override;
    void LinesMoved() override;
    void SelectionChanged() override;

    void showSelection();
    void takeSelection(const QItemSelection& selected, const QItemSelection& deselected);

    mozek::FrameList& list_;
    QPointer<QItemSelectionModel> selection_;
    // Set while the two selections are being brought together, so neither
    // change comes back as the other's.
    bool syncing_ = false;
};
