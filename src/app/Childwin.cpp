#include "Childwin.h"

#include "Cropdlg.h"
#include "Forms.h"
#include "Main.h"
#include "Progress.h"
#include "Prompts.h"
#include "SheetView.h"
#include "UToolBox.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QAction* AddListButton(QToolBar* bar, const char* name, const QString& hint, QStyle::StandardPixmap icon)
{
    QAction* a = bar->addAction(bar->style()->standardIcon(icon), hint);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(hint);
    return a;
}
} // namespace

QStringList DroppedPathsLastFirst(const QDropEvent* event)
{
    QStringList paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (auto it = urls.crbegin(); it != urls.crend(); ++it) {
        const QString path = it->toLocalFile();
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

TChild::TChild(const QString& name, QWidget* parent) : QWidget(parent)
{
    resize(618, 433);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    IDSP_Splitter = new QSplitter(Qt::Horizontal, this);
    IDSP_Splitter->setObjectName(QStringLiteral("IDSP_Splitter"));
    IDSP_Splitter->setHandleWidth(3);
    IDSP_Splitter->setChildrenCollapsible(false);
    outer->addWidget(IDSP_Splitter, 1);

    IDSB_Image = new QScrollArea(IDSP_Splitter);
    IDSB_Image->setObjectName(QStringLiteral("IDSB_Image"));
    IDSB_Image->setBackgroundRole(QPalette::Button);
    IDSB_Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    IDSB_Image->horizontalScrollBar()->setSingleStep(1);
    IDSB_Image->verticalScrollBar()->setSingleStep(1);
    Image = new SheetView(Sheet);
    Image->setObjectName(QStringLiteral("Image"));
    IDSB_Image->setWidget(Image);

    RightPanel = new QWidget(IDSP_Splitter);
    RightPanel->setObjectName(QStringLiteral("RightPanel"));
    auto* panelLayout = new QVBoxLayout(RightPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    ToolBar1 = new QToolBar(RightPanel);
    ToolBar1->setIconSize(QSize(16, 16));
    IDTB_Sort = AddListButton(ToolBar1, "IDTB_Sort", QStringLiteral("Sort on name"), QStyle::SP_ArrowDown);
    IDTB_Reverse = AddListButton(ToolBar1, "IDTB_Reverse", QStringLiteral("Reverse list"), QStyle::SP_BrowserReload);
    IDTB_ClearSelection = AddListButton(ToolBar1, "IDTB_ClearSelection", QStringLiteral("Clear Selection"),
                                        QStyle::SP_DialogResetButton);
    IDTB_Delete = AddListButton(ToolBar1, "IDTB_Delete", QStringLiteral("Delete selection"), QStyle::SP_TrashIcon);
    IDTB_ClearSelection->setEnabled(false);
    IDTB_Delete->setEnabled(false);
    ToolBar2 = new QToolBar(RightPanel);
    ToolBar2->setIconSize(QSize(16, 16));
    IDTB_BackOne = AddListButton(ToolBar2, "IDTB_BackOne", QStringLiteral("Back one"), QStyle::SP_ArrowUp);
    IDTB_BackX = AddListButton(ToolBar2, "IDTB_BackX", QStringLiteral("Back X..."), QStyle::SP_MediaSeekBackward);
    IDTB_ForwardX = AddListButton(ToolBar2, "IDTB_ForwardX", QStringLiteral("Forward X..."),
                                  QStyle::SP_MediaSeekForward);
    IDTB_ForwardOne = AddListButton(ToolBar2, "IDTB_ForwardOne", QStringLiteral("Forward one"), QStyle::SP_ArrowDown);
    panelLayout->addWidget(ToolBar1);
    panelLayout->addWidget(ToolBar2);

    IDLB_Bitmaps = new QListWidget(RightPanel);
    IDLB_Bitmaps->setObjectName(QStringLiteral("IDLB_Bitmaps"));
    IDLB_Bitmaps->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IDLB_Bitmaps->setUniformItemSizes(true);
    QFont listFont(QStringLiteral("Comic Sans MS"));
    listFont.setPointSize(8);
    IDLB_Bitmaps->setFont(listFont);
    panelLayout->addWidget(IDLB_Bitmaps, 1);

    // The panel starts as narrow as its tool bars and the list allow (92 pixels
    // in the design), so the sheet takes the room; the splitter widens it.
    RightPanel->setMinimumWidth(std::max({92, ToolBar1->sizeHint().width(), ToolBar2->sizeHint().width(),
                                      IDLB_Bitmaps->minimumSizeHint().width()}));
    IDSP_Splitter->setStretchFactor(0, 1);
    IDSP_Splitter->setStretchFactor(1, 0);
    IDSP_Splitter->setSizes({100000, RightPanel->minimumWidth()});

    ImportPanel = new QWidget(this);
    ImportPanel->setObjectName(QStringLiteral("ImportPanel"));
    ImportPanel->setFixedWidth(194);
    ImportPanel->hide();

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    const QString designTexts[3] = {QStringLiteral("X: 100"), QStringLiteral("Y: 200"), QString()};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(designTexts[i], StatusBar);
        StatusPanels[i]->setMinimumWidth(50);
        StatusBar->addWidget(StatusPanels[i]);
    }
    outer->addWidget(StatusBar);

    AnimationTimer = new QTimer(this);
    AnimationTimer->setInterval(25);

    ToolsMenu = new QMenu(QStringLiteral("&Tools"), this);
    QAction* toolbox = ToolsMenu->addAction(QStringLiteral("&Toolbox"));
    toolbox->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    // The window's own Toolbox entry does what the main window's does.
    connect(toolbox, &QAction::triggered, this, [] { Guarded(MainForm, [] { MainForm->IDTB_ToolboxClick(); }); });

    Sorted = AppSettings.AutomaticSort;
    StatusBar->setVisible(AppSettings.ShowStatusBar);
    ProjectName = FilePath = name.toStdString();
    setWindowTitle(name);
    setAcceptDrops(true);
    DropMarker = -1;
    HasFile = false;
    SetViewMode(mozek::UnCropped);
    NoInRow = 7;
    BorderWidth = 0;
    UseBorder = true;
    Interval = 25;
    Loop = true;
    CropX = 0;
    CropY = 0;
    CropWidth = 1;
    CropHeight = 1;
}

TChild::~TChild()
{
    if (ToolBox)
        ToolBox->ChildClosing(this);
}

void TChild::UpdateCaption()
{
    setWindowTitle(QString::fromStdString(AppSettings.DisplayFullPath ? FilePath : ProjectName));
}

void TChild::UpdateListButtons()
{
    const bool several = FrameCount > 1;
    for (QAction* a : {IDTB_Sort, IDTB_Reverse, IDTB_BackOne, IDTB_BackX, IDTB_ForwardOne, IDTB_ForwardX})
        a->setEnabled(several);
    const bool selected = !IDLB_Bitmaps->selectedItems().isEmpty();
    IDTB_Delete->setEnabled(selected);
    IDTB_ClearSelection->setEnabled(selected);
}

void TChild::SheetChanged(bool repaintNow)
{
    Image->bitmapChanged();
    if (repaintNow)
        Image->repaint();
}

void TChild::TimerPeriodChanged(int32_t period)
{
    // A period of 0 or less would stop the timer or make it spin; the project
    // keeps the value, the timer runs at the default period.
    AnimationTimer->setInterval(period > 0 ? period : 25);
}

bool TChild::OutlineCropRect(mozek::Rect& rect)
{
    return CropForm->OutlineCropRect(this, rect);
}

void TChild::FrameInserted(int32_t index)
{
    auto* item = new QListWidgetItem(QString::fromStdString(Frames[size_t(index)]->Name));
    item->setSizeHint(QSize(0, 15));
    IDLB_Bitmaps->insertItem(index, item);
}

void TChild::AddFrameFiles(const QStringList& paths)
{
    ProgressDlg->Start(int(paths.size()));
    const bool wasEmpty = FrameCount == 0;
    int32_t added = 0;
    // Whatever happens, the count follows the lines and the dialog goes away.
    auto settle = [&] {
        ProgressDlg->hide();
        if (wasEmpty && added > 0) {
            FrameWidth = Frames.front()->width();
            FrameHeight = Frames.front()->height();
        }
        FrameCount += added;
    };
    try {
        for (const QString& path : paths) {
            InsertFrame(mozek::TXBitmap::CreateFromFile(path.toStdString(), this));
            ++added;
            ProgressDlg->StepIt();
        }
    } catch (...) {
        settle();
        if (added > 0) {
            Modified = true;
            // Show what did load; the error that stopped the load is the one reported.
            try {
                MainForm->UpdateMenuItems();
                UpdateListButtons();
                RedrawSheet();
            } catch (...) {
            }
        }
        throw;
    }
    settle();
    Modified = true;
    MainForm->UpdateMenuItems();
    UpdateListButtons();
    try {
        ToolBox->UpdateData(true);
    } catch (...) {
        // A bad toolbox field is reported, but the new frames are shown all the same.
        RedrawSheet();
        throw;
    }
    RedrawSheet();
}

void TChild::IdentityChanged()
{
    UpdateCaption();
}

void TChild::ProjectLoaded()
{
    ToolBox->UpdateData(false);
}

std::pair<int32_t, int32_t> TChild::SheetPosition() const
{
    return {-IDSB_Image->horizontalScrollBar()->value(), -IDSB_Image->verticalScrollBar()->value()};
}

void TChild::closeEvent(QCloseEvent* event)
{
    if (Modified) {
        const auto answer =
            prompts().confirm(this, QStringLiteral("Do you want to save changes to %1?").arg(projectName()));
        if (answer == Prompts::Cancel) {
            event->ignore();
            return;
        }
        if (answer == Prompts::Yes) {
            // A save that fails keeps the window open, so nothing is lost;
            // a cancelled Save As dialog still closes it.
            bool failed = true;
            Guarded(this, [&] {
                MainForm->SaveChild(this);
                failed = false;
            });
            if (failed) {
                event->ignore();
                return;
            }
        }
    }
    Closing = true;
    if (ToolBox)
        ToolBox->ChildClosing(this);
    event->accept();
}

void TChild::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TChild::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedPathsLastFirst(event);
    event->acceptProposedAction();
    FilesDropped(paths);
}

void TChild::FilesDropped(const QStringList& paths)
{
    // A drop of nothing but web links or other non-files changes nothing.
    if (paths.isEmpty())
        return;
    Guarded(this, [&] { AddFrameFiles(paths); });
}
