#pragma once
#include "Error.h"
#include "Fields.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class TChild;

class EInvalidChild : public mozek::Error {
public:
    EInvalidChild() : mozek::Error("Could not update data since there is no active child") {}
};

// The floating toolbox: shows and edits the layout, crop, view mode and
// animation settings of the active project window.
class TToolBox : public QWidget {
    Q_OBJECT
public:
    explicit TToolBox(QWidget* parent = nullptr);

    // The project window the toolbox follows; never owned.
    QPointer<TChild> ActiveChild;
    // No in row changed since the last recomposition by Set.
    static bool LayoutChanged;

    QRadioButton* IDRB_UnCropped;
    QRadioButton* IDRB_Cropped;
    QRadioButton* IDRB_Preview;
    QLineEdit* IDED_NoInRow;
    QLineEdit* IDED_Interval;
    QCheckBox* IDCB_Loop;
    QCheckBox* IDCH_UseBorder;
    QLineEdit* IDED_Border;
    TSpinButton* IDSB_Border;
    QLineEdit* IDED_X;
    QLineEdit* IDED_Y;
    QLineEdit* IDED_Width;
    QLineEdit* IDED_Height;
    TSpinButton* IDSB_X;
    TSpinButton* IDSB_Y;
    TSpinButton* IDSB_Width;
    TSpinButton* IDSB_Height;
    QPushButton* IDPB_DrawRect;
    QPushButton* IDPB_Set;
    QPushButton* IDPB_Close;
    QMenu* PopupMenu1;
    QAction* Stayontop;

    void SetActiveChild(TChild* child);
    // true: the fields into ActiveChild; false: ActiveChild's values into the fields.
    void UpdateData(bool apply);
    void EnableCropFields();
    // The project window is going away or importing: stop acting on it at once.
    void ReleaseChild(TChild* child);
    // Makes the toolbox a stay-on-top window (and checks the popup item) or an ordinary one.
    void SetStayOnTop(bool onTop);

    void IDPB_SetClick();
    void IDPB_DrawRectClick();
    void StayontopClick();
    // Exit checks of the crop and border fields.
    void IDED_XExit();
    void IDED_YExit();
    void IDED_WidthExit();
    void IDED_HeightExit();
    void IDED_BorderExit();
    // Enter in any of the seven edit fields.
    void IDED_KeyDown(QLineEdit* field);

    // How often Set has run; lets tests see that a key ran it.
    int SetRuns = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void MarkModified(bool layout);
    // One exit check: the field's value, its partner's, the limits and the
    // fallback for a text that is not a number.
    void CheckCropField(QLineEdit* field);
    void Spin(QLineEdit* field, int step);

    bool showing_ = false;
};
