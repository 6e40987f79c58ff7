#pragma once
#include "Bitmap.h"

#include <QDialog>

class TChild;

// The crop outline dialog: the crop rectangle drawn on one frame with the mouse.
class TCropForm : public QDialog {
    Q_OBJECT
public:
    explicit TCropForm(QWidget* parent = nullptr);

    // The rectangle being edited, in frame coordinates.
    mozek::Rect CropRect;

    // Edits rect on the first selected frame of child; false when cancelled.
    bool OutlineCropRect(TChild* child, mozek::Rect& rect);
};
