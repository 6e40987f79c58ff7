#include "Childwin.h"

#include "AnimationJob.h"
#include "Cropdlg.h"
#include "Error.h"
#include "Fields.h"
#include "Forms.h"
#include "FrameListModel.h"
#include "image/PngCodec.h"
#include "ImportPanel.h"
#include "Look.h"
#include "Main.h"
#include "NoDlg.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "Prompts.h"
#include "SheetView.h"
#include "ToolIcons.h"
#include "UToolBox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace {
QAction* AddListButton(TChild* child, QToolBar* bar, const char* name, const QString& hint, const char* themeName,
                       const char* picture, void (TChild::*handler)())
{
    QAction* a = bar->addAction(ToolIcon(QLatin1String(themeName), QLatin1String(picture)), hint);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(hint);
    QObject::connect(a, &QAction::triggered, child, [child, handler] { Guarded(child, [&] { (child->*handler)(); }); });
    return a;
}
} // namespace

TChild::TChild(const QString& name, QWidget* parent) : QWidget(parent)
{
    resize(618, 433);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The view and the frame list share the splitter; the import panel takes the
    // right edge beside it while the list is hidden.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    IDSP_Splitter = new QSplitter(Qt::Horizontal, this);
    IDSP_Splitter->setObjectName(QStringLiteral("IDSP_Splitter"));
    IDSP_Splitter->setHandleWidth(3);
    IDSP_Splitter->setChildrenCollapsible(false);
    body->addWidget(IDSP_Splitter, 1);

    IDSB_Image = new QScrollArea(IDSP_Splitter);
    IDSB_Image->setObjectName(QStringLiteral("IDSB_Image"));
    IDSB_Image->setBackgroundRole(QPalette::Button);
    // Two pixels of border on each side: a sheet 4 pixels smaller than the box is
    // just wholly in sight, which is where panning starts to be of use.
    IDSB_Image->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    IDSB_Image->setLineWidth(2);
    IDSB_Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    IDSB_Image->horizontalScrollBar()->setSingleStep(1);
    IDSB_Image->verticalScrollBar()->setSingleStep(1);
    Image = new SheetView(Sheet);
    Image->setOutlines(&Outlines);
    Image->setObjectName(QStringLiteral("Image"));
    // The readout follows the pointer without a button held, on the sheet and off it.
    Image->setMouseTracking(true);
    IDSB_Image->setWidget(Image);
    IDSB_Image->viewport()->setMouseTracking(true);
    IDSB_Image->viewport()->installEventFilter(this);
    connect(Image, &SheetView::mousePressed, this,
            [this](QPoint pixel, Qt::MouseButton button) { Guarded(this, [&] { ImageMouseDown(pixel, button); }); });
    connect(Image, &SheetView::mouseMoved, this,
            [this](QPoint pixel, Qt::MouseButtons buttons) { Guarded(this, [&] { ImageMouseMove(pixel, buttons); }); });
    connect(Image, &SheetView::mouseReleased, this, [this] { ImageMouseUp(); });

    RightPanel = new QWidget(IDSP_Splitter);
    RightPanel->setObjectName(QStringLiteral("RightPanel"));
    auto* panelLayout = new QVBoxLayout(RightPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    ToolBar1 = new QToolBar(RightPanel);
    ToolBar1->setIconSize(QSize(16, 16));
    // Only sorting and deleting have standard pictures; the theme's "edit-clear"
    // is for clearing text, not a selection.
    IDTB_Sort = AddListButton(this, ToolBar1, "IDTB_Sort", QStringLiteral("Sort on name"), "view-sort-ascending",
                              "sort", &TChild::IDTB_SortClick);
    IDTB_Reverse = AddListButton(this, ToolBar1, "IDTB_Reverse", QStringLiteral("Reverse list"), "", "reverse",
                                 &TChild::IDTB_ReverseClick);
    IDTB_ClearSelection = AddListButton(this, ToolBar1, "IDTB_ClearSelection", QStringLiteral("Clear Selection"), "",
                                        "clear-selection", &TChild::IDTB_ClearSelectionClick);
    IDTB_Delete = AddListButton(this, ToolBar1, "IDTB_Delete", QStringLiteral("Delete selection"), "edit-delete",
                                "delete", &TChild::IDTB_DeleteClick);
    IDTB_ClearSelection->setEnabled(false);
    IDTB_Delete->setEnabled(false);
    ToolBar2 = new QToolBar(RightPanel);
    ToolBar2->setIconSize(QSize(16, 16));
    IDTB_BackOne = AddListButton(this, ToolBar2, "IDTB_BackOne", QStringLiteral("Back one"), "", "back-one",
                                 &TChild::IDTB_BackOneClick);
    IDTB_BackX = AddListButton(this, ToolBar2, "IDTB_BackX", QStringLiteral("Back X..."), "", "back-x",
                               &TChild::IDTB_BackXClick);
    IDTB_ForwardX = AddListButton(this, ToolBar2, "IDTB_ForwardX", QStringLiteral("Forward X..."), "", "forward-x",
                                  &TChild::IDTB_ForwardXClick);
    IDTB_ForwardOne = AddListButton(this, ToolBar2, "IDTB_ForwardOne", QStringLiteral("Forward one"), "",
                                    "forward-one", &TChild::IDTB_ForwardOneClick);
    panelLayout->addWidget(ToolBar1);
    panelLayout->addWidget(ToolBar2);

    IDLB_Bitmaps = new QListView(RightPanel);
    IDLB_Bitmaps->setObjectName(QStringLiteral("IDLB_Bitmaps"));
    IDLB_Bitmaps->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IDLB_Bitmaps->setUniformItemSizes(true);
    // The right button drags frames; it opens no menu.
    IDLB_Bitmaps->setContextMenuPolicy(Qt::PreventContextMenu);
    QFont listFont = CasualFont();
    listFont.setPointSize(8);
    IDLB_Bitmaps->setFont(listFont);
    ListModel = new FrameListModel(Frames, this);
    IDLB_Bitmaps->setModel(ListModel);
    ListModel->setSelectionModel(IDLB_Bitmaps->selectionModel());
    connect(ListModel, &FrameListModel::selectionEdited, this, [this] { Guarded(this, [this] { IDLB_BitmapsClick(); }); });
    IDLB_Bitmaps->installEventFilter(this);
    IDLB_Bitmaps->viewport()->installEventFilter(this);
    panelLayout->addWidget(IDLB_Bitmaps, 1);

    // The panel starts as narrow as its tool bars and the list allow (92 pixels
    // in the design), so the sheet takes the room; the splitter widens it.
    RightPanel->setMinimumWidth(std::max({92, ToolBar1->sizeHint().width(), ToolBar2->sizeHint().width(),
                                      IDLB_Bitmaps->minimumSizeHint().width()}));
    IDSP_Splitter->setStretchFactor(0, 1);
    IDSP_Splitter->setStretchFactor(1, 0);
    IDSP_Splitter->setSizes({100000, RightPanel->minimumWidth()});

    ImportPanel = new TImportPanel(*this, this);
    ImportPanel->hide();
    body->addWidget(ImportPanel);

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
    AnimationTimer->setInterval(mozek::DefaultInterval);
    connect(AnimationTimer, &QTimer::timeout, this, [this] { Guarded(this, [this] { AnimationTimerTimer(); }); });

    UndoStack = new QUndoStack(this);

    Sorted = AppSettings.AutomaticSort;
    StatusBar->setVisible(AppSettings.ShowStatusBar);
    ProjectName = FilePath = name.toStdString();
    setWindowTitle(name);
    setAcceptDrops(true);
    HasFile = false;
    SetViewMode(mozek::UnCropped);
    static_cast<mozek::SheetSettings&>(*this) = mozek::SheetSettings{};
}

TChild::~TChild()
{
    // The work reads Frames, which goes with the document.
    StopExport();
    EndPan();
    if (ToolBox)
        ToolBox->ReleaseChild(this);
    // The list control and its model read Frames, which goes before them.
    delete std::exchange(IDLB_Bitmaps, nullptr);
    delete std::exchange(ListModel, nullptr);
}

void TChild::UpdateCaption()
{
    setWindowTitle(QString::fromStdString(AppSettings.DisplayFullPath ? FilePath : ProjectName));
}

void TChild::ApplySettings()
{
    UpdateCaption();
    StatusBar->setVisible(AppSettings.ShowStatusBar);
    {
        const EditStep step(*this, QStringLiteral("Sort"));
        SetSorted(AppSettings.AutomaticSort);
    }
    UpdateListButtons();
}

void TChild::UpdateListButtons()
{
    const bool several = FrameCount > 1;
    for (QAction* a : {IDTB_Sort, IDTB_Reverse, IDTB_BackOne, IDTB_BackX, IDTB_ForwardOne, IDTB_ForwardX})
        a->setEnabled(several);
    const bool selected = Frames.AnySelected();
    IDTB_Delete->setEnabled(selected);
    IDTB_ClearSelection->setEnabled(selected);
}

void TChild::ListEdited(bool changed)
{
    RedrawSheet();
    if (changed)
        MainForm->UpdateMenuItems();
    UpdateListButtons();
}

void TChild::IDTB_SortClick()
{
    const EditStep step(*this, QStringLiteral("Sort"));
    ListEdited(SortFrames());
}

void TChild::IDTB_ReverseClick()
{
    const EditStep step(*this, QStringLiteral("Reverse"));
    ListEdited(ReverseFrames());
}

void TChild::IDTB_BackOneClick()
{
    const EditStep step(*this, QStringLiteral("Back One"));
    if (FrameCount >= 2)
        ListEdited(RotateFrames(1, true));
}

void TChild::IDTB_ForwardOneClick()
{
    const EditStep step(*this, QStringLiteral("Forward One"));
    if (FrameCount >= 2)
        ListEdited(RotateFrames(1, false));
}

void TChild::IDTB_BackXClick()
{
    RotateBySteps(true);
}

void TChild::IDTB_ForwardXClick()
{
    RotateBySteps(false);
}

void TChild::RotateBySteps(bool back)
{
    if (FrameCount < 2)
        return;
    NoForm->setWindowTitle(back ? QStringLiteral("Back...") : QStringLiteral("Forward..."));
    NoForm->IDED_NoSteps->setText(QStringLiteral("2"));
    if (!prompts().runDialog(NoForm))
        return;
    const std::string text = NoForm->IDED_NoSteps->text().toStdString();
    int32_t steps = 0;
    const EditStep step(*this, back ? QStringLiteral("Back") : QStringLiteral("Forward"));
    const bool valid = mozek::TryStrToInt(text, steps);
    // A text that is no number moves nothing, but the list is shown again first.
    ListEdited(valid && RotateFrames(steps, back));
    if (!valid)
        throw mozek::Error::NotAnInteger(text);
}

void TChild::IDTB_ClearSelectionClick()
{
    DeselectAll();
    UpdateListButtons();
}

void TChild::DeselectAll()
{
    Frames.DeselectAll();
}

void TChild::IDTB_DeleteClick()
{
    if (AppSettings.ConfirmOnDelete &&
        prompts().confirm(this, QStringLiteral("Are you sure you want to delete?")) != Prompts::Yes)
        return;
    DeleteSelected();
    UpdateListButtons();
}

void TChild::IDLB_BitmapsKeyDown(int key)
{
    if (key != Qt::Key_Delete || !Frames.AnySelected())
        return;
    // The key always asks, whatever ConfirmOnDelete says.
    if (prompts().confirm(this, QStringLiteral("Are you sure?")) != Prompts::Yes)
        return;
    DeleteSelected();
}

void TChild::IDLB_BitmapsClick()
{
    UpdateListButtons();
}

void TChild::DeleteSelected()
{
    // No tick may draw a frame while frames are being freed.
    const mozek::AnimationHold hold(*this);
    const EditStep step(*this, QStringLiteral("Delete"));
    ListEdited(RemoveSelectedFrames(&removed_) > 0);
}

int32_t TChild::LineAt(const QPoint& pos) const
{
    if (!IDLB_Bitmaps->viewport()->rect().contains(pos))
        return -1;
    const QModelIndex index = IDLB_Bitmaps->indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

void TChild::IDLB_BitmapsMouseDown(QMouseEvent* event)
{
    if (Animating || event->button() != Qt::RightButton)
        return;
    const int32_t line = LineAt(event->position().toPoint());
    if (line < 0)
        return;
    if (!Frames.LineSelected(line)) {
        DeselectAll();
        Frames.SelectLines(line, line, true);
        UpdateListButtons();
    }
    Dragging = true;
    IDLB_Bitmaps->viewport()->setCursor(Qt::DragMoveCursor);
}

void TChild::IDLB_BitmapsMouseMove(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::RightButton) || !Dragging)
        return;
    Frames.DragOver(LineAt(event->position().toPoint()));
}

void TChild::IDLB_BitmapsMouseUp(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton || !Dragging)
        return;
    bool moved = false;
    const EditStep step(*this, QStringLiteral("Move Frames"));
    try {
        moved = DropFrames(LineAt(event->position().toPoint()));
    } catch (...) {
        // However the drop ends, the drag is over.
        EndDrag();
        RedrawSheet();
        throw;
    }
    EndDrag();
    ListEdited(moved);
}

void TChild::EndDrag()
{
    IDLB_Bitmaps->viewport()->unsetCursor();
    Dragging = false;
}

bool TChild::eventFilter(QObject* watched, QEvent* event)
{
    // Disabled while exported, the window takes no input; Qt still passes a
    // disabled widget's mouse and keys through its filters.
    if (!isEnabled())
        return QWidget::eventFilter(watched, event);
    // The list control's own handling never sees the right button, so it
    // neither selects nor clears lines behind the drag's back.
    if (IDLB_Bitmaps && watched == IDLB_Bitmaps->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::RightButton)
                break;
            Guarded(this, [&] { IDLB_BitmapsMouseDown(e); });
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!(e->buttons() & Qt::RightButton))
                break;
            Guarded(this, [&] { IDLB_BitmapsMouseMove(e); });
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::RightButton)
                break;
            Guarded(this, [&] { IDLB_BitmapsMouseUp(e); });
            return true;
        }
        default:
            break;
        }
    } else if (IDSB_Image && watched == IDSB_Image->viewport() && event->type() == QEvent::MouseMove) {
        IDSB_ImageMouseMove();
    } else if (IDSB_Image && watched == IDSB_Image->viewport() && event->type() == QEvent::Wheel) {
        auto* e = static_cast<QWheelEvent*>(event);
        if (e->modifiers().testFlag(Qt::ControlModifier)) {
            ZoomWheel(e);
            return true;
        }
    } else if (IDLB_Bitmaps && watched == IDLB_Bitmaps && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->key() == Qt::Key_Delete) {
            Guarded(this, [&] { IDLB_BitmapsKeyDown(e->key()); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
    AnimationTimer->setInterval(period > 0 ? period : mozek::DefaultInterval);
}

void TChild::TimerRunning(bool on)
{
    if (on)
        AnimationTimer->start();
    else
        AnimationTimer->stop();
}

void TChild::AnimationRanOut()
{
    // The button shows the state of the window it acts on.
    if (MainForm && MainForm->CurrentChild == this)
        MainForm->IDTB_Animate->setChecked(false);
}

void TChild::AnimationTimerTimer()
{
    AnimationStep(AppSettings.AnimateFullSequence);
}

void TChild::ImageMouseDown(QPoint pixel, Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    // Within its border the box shows a sheet 4 pixels smaller than itself whole:
    // there is nothing to pan.
    if (IDSB_Image->width() >= Image->width() + 4 && IDSB_Image->height() >= Image->height() + 4)
        return;
    PanAnchorX = pixel.x();
    PanAnchorY = pixel.y();
    if (!panCursor_) {
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
        panCursor_ = true;
    }
}

void TChild::ShowPointer(QPoint pixel)
{
    if (AppSettings.ShowStatusBar) {
        StatusPanels[0]->setText(QStringLiteral("X: %1").arg(pixel.x()));
        StatusPanels[1]->setText(QStringLiteral("Y: %1").arg(pixel.y()));
    }
}

void TChild::ImageMouseMove(QPoint pixel, Qt::MouseButtons buttons)
{
    if (!(buttons & Qt::LeftButton)) {
        ShowPointer(pixel);
        return;
    }
    // The grabbed sheet point comes back under the pointer; the scroll bars
    // keep their positions within range.
    const QPoint before = Image->pos();
    QScrollBar* h = IDSB_Image->horizontalScrollBar();
    QScrollBar* v = IDSB_Image->verticalScrollBar();
    h->setValue(h->value() + (PanAnchorX - pixel.x()) * Image->zoom());
    v->setValue(v->value() + (PanAnchorY - pixel.y()) * Image->zoom());
    // The pointer stayed where it was and the sheet moved under it.
    ShowPointer(Image->pixelAt(Image->lastPointer() - QPointF(Image->pos() - before)));
}

void TChild::ImageMouseUp()
{
    EndPan();
}

void TChild::EndPan()
{
    if (panCursor_) {
        QGuiApplication::restoreOverrideCursor();
        panCursor_ = false;
    }
}

void TChild::IDSB_ImageMouseMove()
{
    // Blanked once on leaving the sheet, not rewritten on every move.
    if (AppSettings.ShowStatusBar && StatusPanels[0]->text() != QStringLiteral("X: ")) {
        StatusPanels[0]->setText(QStringLiteral("X: "));
        StatusPanels[1]->setText(QStringLiteral("Y: "));
    }
}

void TChild::ZoomView(int zoom, QPoint anchor)
{
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    if (zoom != Image->zoom()) {
        const QPoint kept = Image->setZoomKeeping(zoom, Image->mapFrom(IDSB_Image->viewport(), anchor));
        // The view's scroll range already follows its new size; where the point
        // cannot come back under the anchor, the position stops at its limit.
        IDSB_Image->horizontalScrollBar()->setValue(kept.x() - anchor.x());
        IDSB_Image->verticalScrollBar()->setValue(kept.y() - anchor.y());
    }
    ShowZoom();
}

void TChild::ZoomView(int zoom)
{
    ZoomView(zoom, IDSB_Image->viewport()->rect().center());
}

void TChild::ZoomWheel(const QWheelEvent* event)
{
    constexpr int Notch = 120;
    wheelRest_ += event->angleDelta().y();
    const int steps = wheelRest_ / Notch;
    wheelRest_ %= Notch;
    if (steps != 0)
        ZoomView(Image->zoom() + steps, event->position().toPoint());
}

void TChild::ShowZoom()
{
    const int zoom = Image->zoom();
    StatusPanels[2]->setText(zoom == 1 ? QString() : QStringLiteral("Zoom: %1\u00D7").arg(zoom));
}

bool TChild::OutlineCropRect(mozek::Rect& rect)
{
    const int32_t index = std::max(Frames.FirstSelected(), 0);
    if (index >= int32_t(Frames.size()))
        throw mozek::Error::ListIndex(index);
    CropForm->Prepare(*Frames[size_t(index)], rect);
    if (!prompts().runDialog(CropForm))
        return false;
    // A click in place leaves an empty outline, which is no crop: the crop stays.
    const mozek::Rect outline = CropForm->GetOutline();
    if (outline.width() < 1 || outline.height() < 1)
        return false;
    rect = outline;
    return true;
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
    // In sheet pixels, whatever the zoom: the file never depends on the view.
    const int zoom = Image->zoom();
    return {-IDSB_Image->horizontalScrollBar()->value() / zoom, -IDSB_Image->verticalScrollBar()->value() / zoom};
}

bool TChild::AskToClose()
{
    if (!Modified)
        return true;
    const auto answer =
        prompts().confirm(this, QStringLiteral("Do you want to save changes to %1?").arg(projectName()));
    if (answer == Prompts::Cancel)
        return false;
    if (answer == Prompts::Yes) {
        // A save that fails keeps the window open, so nothing is lost;
        // a cancelled Save As dialog still closes it.
        bool failed = true;
        Guarded(this, [&] {
            MainForm->SaveChild(this);
            failed = false;
        });
        if (failed)
            return false;
    }
    return true;
}

void TChild::closeEvent(QCloseEvent* event)
{
    if (!CloseAgreed && !AskToClose()) {
        event->ignore();
        return;
    }
    Closing = true;
    StopExport();
    if (ToolBox)
        ToolBox->ReleaseChild(this);
    event->accept();
}

void TChild::StopExport()
{
    if (TAnimationJob* job = ExportJob) {
        ExportJob = nullptr;
        delete job;
    }
}

void TChild::CloseWindow()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void TChild::OpenImportFile()
{
    const QStringList files = prompts().openFiles(
        this,
        {QStringLiteral("Import tiled bitmap"), PictureFilter, QStringLiteral("bmp"),
         StartFolder(AppSettings.ImportDirectory), QString()},
        false);
    if (files.isEmpty()) {
        CloseWindow();
        return;
    }
    try {
        LoadImportSheet(files.first());
    } catch (...) {
        // A window named after a bitmap it does not show would only mislead.
        Modified = false;
        CloseWindow();
        throw;
    }
}

void TChild::LoadImportSheet(const QString& path)
{
    RightPanel->hide();
    ImportPanel->show();
    Importing = true;
    // The toolbox would recompose the sheet over the tiled bitmap.
    if (ToolBox)
        ToolBox->ReleaseChild(this);
    ImportPath = path;
    const std::string file = path.toStdString();
    AppSettings.ImportDirectory = mozek::ExtractFileDir(file);
    SetProjectPath(file);
    try {
        Sheet = mozek::ReadImageFile(file);
    } catch (...) {
        Sheet = mozek::Bitmap();
        SheetChanged(false);
        RethrowNamingFile(path);
    }
    SheetChanged(false);
    PutNumber(ImportPanel->IDED_Width, Sheet.width());
    PutNumber(ImportPanel->IDED_Height, Sheet.height());
    ImportPanel->SetImportValues();
    // The first grid is where the import starts, not an edit.
    UndoStack->clear();
}

void TChild::FinishImport(int64_t frames)
{
    CutImport(frames);
    ImportNotSaved = true;
    MainForm->UpdateMenuItems();
    UpdateListButtons();
    // However the toolbox's apply ends, the window shows its frames as a project.
    auto showProject = [this] {
        // The tiled bitmap is gone: the grid's steps have no sheet to go back to,
        // and the project starts here.
        UndoStack->clear();
        RedrawSheet();
        ImportPanel->hide();
        RightPanel->show();
    };
    try {
        ToolBox->UpdateData(true);
    } catch (...) {
        showProject();
        throw;
    }
    showProject();
}
