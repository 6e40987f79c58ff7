/*
 * Lists the copies and records one choice for each, without touching any file: the caller acts on
 * the choices afterwards. A choice sits at the same index as its copy, and every line carries that
 * index. Recover and Discard both go through Decide, which stores the choice and takes the lines
 * out, so the user can work through the list in several rounds. The dialog accepts itself once the
 * list is empty; lines still there when it closes stay at Keep, while choices already made stand.
 */
#include "RecoveryDlg.h"

#include "Prompts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The index of the copy a line shows.
constexpr int CopyRole = Qt::UserRole;
} // namespace

// copies_ is declared before choices_ and so is filled first; the size must come from the member,
// as the parameter has been moved from by then.
TRecoveryDlg::TRecoveryDlg(std::vector<mozek::RecoveryCopy> copies, QWidget* parent)
    : QDialog(parent), copies_(std::move(copies)), choices_(copies_.size(), Keep)
{
    setObjectName(QStringLiteral("RecoveryDlg"));
    setWindowTitle(QStringLiteral("Recover Unsaved Work"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        QStringLiteral("Mozek did not end normally. These projects had changes that were not saved:"), this);
    text->setWordWrap(true);
    layout->addWidget(text);

    IDLV_Copies = new QTreeWidget(this);
    IDLV_Copies->setObjectName(QStringLiteral("IDLV_Copies"));
    IDLV_Copies->setAccessibleName(QStringLiteral("Unsaved projects"));
    IDLV_Copies->setRootIsDecorated(false);
    IDLV_Copies->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IDLV_Copies->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Original file"), QStringLiteral("Time")});
    // Names and paths are shown whole, however long: the columns take their
    // width and the list scrolls sideways; each line's tip holds it too.
    IDLV_Copies->setTextElideMode(Qt::ElideNone);
    IDLV_Copies->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    IDLV_Copies->header()->setStretchLastSection(false);
    // The lines go in all at once and are selected all at once: one by one,
    // each would cost the whole list again.
    QList<QTreeWidgetItem*> lines;
    lines.reserve(qsizetype(copies_.size()));
    for (size_t i = 0; i < copies_.size(); ++i) {
        const mozek::RecoveryCopy& c = copies_[i];
        auto* line = new QTreeWidgetItem;
        // The index travels with the line because row numbers shift as decided lines leave.
        line->setData(0, CopyRole, qulonglong(i));
        line->setText(0, QString::fromStdString(c.Record.Name));
        // A copy with a problem still gets a line, so that it can be discarded; its time stays
        // blank.
        if (!c.Problem.empty()) {
            line->setText(1, QStringLiteral("Cannot be recovered: %1").arg(QString::fromStdString(c.Problem)));
        } else {
            line->setText(1, c.Record.Path.empty() ? QStringLiteral("(never saved)") : QString::fromStdString(c.Record.Path));
            line->setText(2, QLocale().toString(QDateTime::fromSecsSinceEpoch(c.Record.Time), QLocale::ShortFormat));
        }
        for (int column = 0; column < 2; ++column)
            line->setToolTip(column, line->text(column));
        lines.append(line);
    }
    // The lines were made without a parent; the tree owns them from here.
    IDLV_Copies->addTopLevelItems(lines);
    // A few are all recovered at a click; of more than a screenful, each
    // opening a window, the user picks.
    if (copies_.size() <= ScreenfulOfCopies) {
        // With 20 copies all start selected, with 21 none.
        IDLV_Copies->selectAll();
    } else {
        text->setText(QStringLiteral("Mozek did not end normally. These %1 projects had changes that were not "
                                     "saved; choose those to recover, each in a window of its own:")
                          .arg(copies_.size()));
    }
    for (int column = 0; column < IDLV_Copies->columnCount(); ++column)
        IDLV_Copies->resizeColumnToContents(column);
    layout->addWidget(IDLV_Copies);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto button = [this, buttons](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        return b;
    };
    IDPB_Recover = button("IDPB_Recover", QStringLiteral("&Recover"));
    IDPB_Discard = button("IDPB_Discard", QStringLiteral("&Discard"));
    IDPB_Later = button("IDPB_Later", QStringLiteral("&Later"));
    IDPB_Recover->setDefault(true);
    layout->addLayout(buttons);
    connect(IDPB_Recover, &QPushButton::clicked, this, &TRecoveryDlg::IDPB_RecoverClick);
    connect(IDPB_Discard, &QPushButton::clicked, this, &TRecoveryDlg::IDPB_DiscardClick);
    connect(IDPB_Later, &QPushButton::clicked, this, &QDialog::reject);
    connect(IDLV_Copies, &QTreeWidget::itemSelectionChanged, this, &TRecoveryDlg::UpdateButtons);
    // The selection made above came before the connection, so the buttons need this first call to
    // match it.
    UpdateButtons();
    resize(640, 300);
}

void TRecoveryDlg::IDPB_RecoverClick()
{
    const QList<QTreeWidgetItem*> selected = IDLV_Copies->selectedItems();
    // Only copies that can be recovered open a window, so only they count: 25 selected lines, 5 of
    // them with a problem, make 20 and bring no question.
    const auto windows = std::count_if(selected.begin(), selected.end(), [this](QTreeWidgetItem* line) {
        return copies_[size_t(line->data(0, CopyRole).toULongLong())].Problem.empty();
    });
    // No and Cancel both leave the list and its selection as they were.
    if (size_t(windows) > ScreenfulOfCopies &&
        prompts().confirm(this, QStringLiteral("Recover %1 projects, each in a window of its own?").arg(windows)) !=
            Prompts::Yes)
        return;
    Decide(Recover);
}

void TRecoveryDlg::IDPB_DiscardClick()
{
    Decide(Discard);
}

void TRecoveryDlg::Decide(Choice choice)
{
    // The lines decided leave the list in one go, the others keep their order
    // and their selection: taken out one by one, each would cost the whole list.
    QSet<QTreeWidgetItem*> selected;
    // Noted before the lines are taken out, since that clears the tree's selection.
    for (QTreeWidgetItem* line : IDLV_Copies->selectedItems())
        selected.insert(line);
    // Keeps UpdateButtons from running on a half-rebuilt list; the call at the end makes up for
    // the blocked signals.
    const QSignalBlocker quiet(IDLV_Copies);
    // The lines now belong to this function: each must be put back through kept or deleted.
    const QList<QTreeWidgetItem*> lines = IDLV_Copies->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> kept;
    QList<int> stillSelected; // rows in kept
    for (QTreeWidgetItem* line : lines) {
        const size_t i = size_t(line->data(0, CopyRole).toULongLong());
        // Recover on selected lines A, B and C, where B has a problem, marks A and C and keeps B,
        // still selected, now at row 0.
        if (!selected.contains(line) || (choice == Recover && !copies_[i].Problem.empty())) {
            // The size of kept before the append is the row this line will have once the list is
            // refilled.
            if (selected.contains(line))
                stillSelected.append(int(kept.size()));
            kept.append(line);
            continue;
        }
        choices_[i] = choice;
        delete line;
    }
    IDLV_Copies->addTopLevelItems(kept);
    QItemSelection selection;
    for (int row : stillSelected) {
        const QModelIndex index = IDLV_Copies->model()->index(row, 0);
        selection.select(index, index);
    }
    // The selection names only column 0; the Rows flag widens it to the whole line.
    IDLV_Copies->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (IDLV_Copies->topLevelItemCount() == 0)
        accept();
    UpdateButtons();
}

// One recoverable line among those selected is enough for Recover, as Decide holds back the
// others. Discard takes any selected line, and an empty selection disables both.
void TRecoveryDlg::UpdateButtons()
{
    const QList<QTreeWidgetItem*> selected = IDLV_Copies->selectedItems();
    IDPB_Recover->setEnabled(std::any_of(selected.begin(), selected.end(), [this](QTreeWidgetItem* line) {
        return copies_[size_t(line->data(0, CopyRole).toULongLong())].Problem.empty();
    }));
    IDPB_Discard->setEnabled(!selected.isEmpty());
}
