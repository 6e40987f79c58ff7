#pragma once
#include "project/ImportGrid.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TChild;
class TSpinButton;

// The import panel of a project window in import mode: the tile grid stated over
// the tiled bitmap, Set, OK and Cancel. The rules are the core's; the panel reads
// and writes its fields and hands the values to its window's document.
class TImportPanel : public QWidget {
    Q_OBJECT
public:
    TImportPanel(TChild& child, QWidget* parent);

    QLineEdit* IDED_NoInRow;
    QLineEdit* IDED_NoOfRows;
    QLineEdit* IDED_X;
    QLineEdit* IDED_Y;
    QLineEdit* IDED_Width;
    QLineEdit* IDED_Height;
    TSpinButton* IDSB_X;
    TSpinButton* IDSB_Y;
    TSpinButton* IDSB_Width;
    TSpinButton* IDSB_Height;
    QCheckBox* IDCH_ImportLetMozekCalculate;
    QLineEdit* IDED_ImportNoOfFrames;
    QPushButton* IDPB_SetImportValues;
    QPushButton* IDED_ImportOK;
    QPushButton* IDED_CancelImport;

    // The six grid fields as whole numbers; nothing changes when one is not.
    mozek::ImportGrid ReadImportValues() const;
    // The fields' values become the grid on the bitmap; Width and Height then
    // show their values rounded to whole tiles.
    // The grid the window has, in the fields (after undo or redo).
    void ShowImportValues();
    void SetImportValues();

    // The field checks; each may rewrite its field.
    void CheckImportNoInRow();
    void CheckImportNoOfRows();
    void CheckImportX();
    void CheckImportY();
    void CheckImportWidth();
    void CheckImportHeight();
    void CheckImportNoOfFrames();
    // The spin steps: direction +1 up, -1 down.
    void StepImportX(int direction);
    void StepImportY(int direction);
    void StepImportWidth(int direction);
    void StepImportHeight(int direction);

    // A field left for another control of the window, or Enter in it: its check,
    // then Set.
    void FieldDone(QLineEdit* field);
    void IDCH_ImportLetMozekCalculateClick();
    void IDPB_SetImportValuesClick();
    void IDED_ImportOKClick();
    void IDED_CancelImportClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();

    TChild& child_;
};
