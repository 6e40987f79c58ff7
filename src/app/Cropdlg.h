#pragma once
#include "project/CropOutline.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;
class QStatusBar;
class SheetView;

// The crop outline dialog: the crop rectangle drawn, moved and resized with the
// mouse on one frame. The rules are the core's; the dialog feeds them pointer
// events in frame pixels and shows the picture and the status.
class TCropForm : public QDialog {
    Q_OBJECT
public:
    explicit TCropForm(QWidget* parent = nullptr);

    QWidget* ButtonPanel;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* IDPB_Clear;
    QScrollArea* ImagePanel;
    SheetView* Image;
    QStatusBar* StatusBar;
    QLabel* StatusPanels[4];

    mozek::CropOutliner Outliner;

    // Starts a run on frame with the caller's rectangle.
    void Prepare(const mozek::Bitmap& frame, const mozek::Rect& start);
    mozek::Rect GetOutline() const { return Outliner.Outline; }

    void ImageMouseDown(QPoint at);
    void ImageMouseMove(QPoint at, Qt::MouseButtons buttons);
    void ImageMouseUp();
    void IDPB_ClearClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowStatus();
    void UpdateCursor();
    // The picture, the status, the pointer shape and Clear after a change.
    void ShowState(bool pictureChanged);
    void SetZoom(int zoom);
};
