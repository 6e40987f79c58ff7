#pragma once
// File > Export with frame data...: what the sheet and its data hold for a
// game engine, asked before the file.
#include "SettingsStore.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class TFrameDataDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFrameDataDlg(QWidget* parent = nullptr);

    QComboBox* IDCB_Format;
    QCheckBox* IDCH_Animations;
    QSpinBox* IDSE_Padding;
    QSpinBox* IDSE_Margin;
    QSpinBox* IDSE_Extrude;
    QSpinBox* IDSE_Scale;
    QSpinBox* IDSE_MaxSize;
    QComboBox* IDCB_Layout;
    QCheckBox* IDCH_Trim;
    QCheckBox* IDCH_Alias;
    QCheckBox* IDCH_Pot;
    // A pivot for every frame, as fractions of the frame.
    QCheckBox* IDCH_Pivot;
    QDoubleSpinBox* IDSE_PivotX;
    QDoubleSpinBox* IDSE_PivotY;
    // Off unless the project has a file for the job to name.
    QCheckBox* IDCH_SaveJob;
    QPushButton* IDPB_Help;
    QPushButton* IDOK;
    QPushButton* IDPB_Cancel;

    void SetChoices(const mozek::AtlasOptions& choices);
    mozek::AtlasOptions Choices() const;
    // Whether the project has a file for a job to name, and whether the job is wanted.
    void AllowSaveJob(bool allowed);
    bool SaveJob() const;
};

// How the sheet loads into PixiJS and Phaser, for the dialog's Help.
extern const QString FrameDataHelp;

// The Help: the text in a fixed-width font, lines as written (the code in it
// is read by its columns), scrolled rather than wrapped.
class TFrameDataHelp : public QDialog {
    Q_OBJECT
public:
    explicit TFrameDataHelp(QWidget* parent = nullptr);
    QPlainTextEdit* Text;
};
