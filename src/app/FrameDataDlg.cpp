/*
 * Asks for the options of a sprite sheet export with frame data, and shows a help text on loading
 * the result. The constructor builds the controls, SetChoices fills them from an AtlasOptions, and
 * Choices reads them back into a new one, so those two must cover the same fields. No copy of the
 * options is kept: between the two calls the controls alone hold them. Whether to save a job
 * travels apart from the options, through AllowSaveJob and SaveJob.
 */
#include "FrameDataDlg.h"

#include "exporters/Exporters.h"
#include "job/SheetOptions.h"
#include "Fields.h"
#include "Prompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

// Broken by hand, since the help window does not wrap. TFrameDataHelp measures these lines for its
// width, so a longer line widens the window up to its cap.
const QString FrameDataHelp = QStringLiteral(
    "The sheet and its frame data (a .json file beside it) load straight into\n"
    "game engines. Animations come from the frames' names: walk_000, walk_001,\n"
    "... make the animation walk. A pivot is written for every frame as \"pivot\"\n"
    "(Phaser) and \"anchor\" (PixiJS).\n\n"
    "PixiJS 7:\n"
    "  const sheet = await PIXI.Assets.load('walk.json');\n"
    "  const frames = [sheet, ...sheet.linkedSheets].flatMap(s => s.animations.walk ?? []);\n"
    "  new PIXI.AnimatedSprite(frames).play();\n\n"
    "Phaser 3:\n"
    "  preload: this.load.atlas('walk', 'walk.png', 'walk.json');\n"
    "  create:  const names = this.textures.get('walk').customData.animations.walk;\n"
    "           this.anims.create({ key: 'walk', repeat: -1,\n"
    "             frames: names.map(frame => ({ key: 'walk', frame })) });\n"
    "           this.add.sprite(100, 100, 'walk').play('walk');\n\n"
    "With a Max size a larger sheet is split into walk-0.png, walk-1.png, ...,\n"
    "each with its data (walk-0.json, ...): PixiJS loads walk-0.json and the\n"
    "others with it; Phaser loads walk.json with\n"
    "this.load.multiatlas('walk', 'walk.json'), and with the data's folder as\n"
    "its path when the data lies elsewhere than the page:\n"
    "this.load.multiatlas('walk', 'assets/walk.json', 'assets/'). Most GPUs\n"
    "take at most 8192 pixels on a side.");

TFrameDataDlg::TFrameDataDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrameDataDlg"));
    setWindowTitle(QStringLiteral("Export with frame data"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    IDCB_Format = new QComboBox(this);
    IDCB_Format->setObjectName(QStringLiteral("IDCB_Format"));
    // Each entry carries its shape as item data, and SetChoices and Choices go by that, not by
    // position, so the order of the formats is free to change.
    for (const mozek::FrameDataFormat& format : mozek::FrameDataFormats())
        IDCB_Format->addItem(QString::fromUtf8(format.Caption), int(format.Shape));
    form->addRow(QStringLiteral("&Data:"), IDCB_Format);
    IDCH_Animations = new QCheckBox(QStringLiteral("&Animations from frame names"), this);
    IDCH_Animations->setObjectName(QStringLiteral("IDCH_Animations"));
    form->addRow(IDCH_Animations);
    // The range each option takes.
    auto number = [&](const char* name, const QString& caption, const QString& accessible, const char* option) {
        // The name must be one that the sheet options know, for the row is read at once. Taking
        // the limits from there keeps this dialog in line with them without repeating the numbers.
        const mozek::SheetOption* row = mozek::FindSheetOption(option);
        auto* box = new QSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(row->Least, row->Most);
        box->setAccessibleName(accessible);
        form->addRow(caption, box);
        return box;
    };
    IDSE_Padding = number("IDSE_Padding", QStringLiteral("&Padding:"), QStringLiteral("Padding"), "--padding");
    IDSE_Margin = number("IDSE_Margin", QStringLiteral("&Margin:"), QStringLiteral("Margin"), "--margin");
    IDSE_Extrude = number("IDSE_Extrude", QStringLiteral("&Extrude:"), QStringLiteral("Extrude"), "--extrude");
    IDSE_Scale = number("IDSE_Scale", QStringLiteral("&Scale:"), QStringLiteral("Scale"), "--scale");
    IDSE_Scale->setSuffix(QStringLiteral(" x"));
    IDSE_MaxSize = number("IDSE_MaxSize", QStringLiteral("Max si&ze:"), QStringLiteral("Max size"), "--max-size");
    // 0 splits nothing.
    IDSE_MaxSize->setMinimum(0);
    // Qt shows this text in place of the number while the box stands at its minimum, so it depends
    // on the minimum of 0 set just before, which replaces the option's own lower limit. Choices
    // then returns a MaxSize of 0.
    IDSE_MaxSize->setSpecialValueText(QStringLiteral("No limit"));
    // A project's frames are all one size: trimming and merging are what pay
    // off for them, packed the more.
    IDCB_Layout = new QComboBox(this);
    IDCB_Layout->setObjectName(QStringLiteral("IDCB_Layout"));
    // The order matters: SetChoices and Choices take index 0 as grid and index 1 as packed.
    IDCB_Layout->addItem(QStringLiteral("Grid"));
    IDCB_Layout->addItem(QStringLiteral("Packed"));
    form->addRow(QStringLiteral("&Layout:"), IDCB_Layout);
    IDCH_Trim = new QCheckBox(QStringLiteral("&Trim each frame"), this);
    IDCH_Trim->setObjectName(QStringLiteral("IDCH_Trim"));
    form->addRow(IDCH_Trim);
    IDCH_Alias = new QCheckBox(QStringLiteral("Merge &identical frames"), this);
    IDCH_Alias->setObjectName(QStringLiteral("IDCH_Alias"));
    form->addRow(IDCH_Alias);
    IDCH_Pot = new QCheckBox(QStringLiteral("Sides as powers &of two"), this);
    IDCH_Pot->setObjectName(QStringLiteral("IDCH_Pot"));
    form->addRow(IDCH_Pot);
    // As the command's --pivot X,Y: fractions of the frame, 0 to 1 each.
    IDCH_Pivot = new QCheckBox(QStringLiteral("Pi&vot:"), this);
    IDCH_Pivot->setObjectName(QStringLiteral("IDCH_Pivot"));
    auto fraction = [this](const char* name, const QString& accessible) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(0.0, 1.0);
        // Values are rounded to three decimals, so a pivot of 0.3333 given to SetChoices comes
        // back from Choices as 0.333.
        box->setDecimals(3);
        box->setSingleStep(0.05);
        box->setValue(0.5);
        box->setAccessibleName(accessible);
        // Disabled at first to match the unticked pivot box. The toggled signal then keeps both
        // fractions in step with it, also when SetChoices ticks it from code, which the clicked
        // signal would miss.
        box->setEnabled(false);
        connect(IDCH_Pivot, &QCheckBox::toggled, box, &QWidget::setEnabled);
        return box;
    };
    IDSE_PivotX = fraction("IDSE_PivotX", QStringLiteral("Pivot X"));
    IDSE_PivotY = fraction("IDSE_PivotY", QStringLiteral("Pivot Y"));
    auto* pivot = new QHBoxLayout;
    pivot->addWidget(IDSE_PivotX);
    pivot->addWidget(IDSE_PivotY);
    form->addRow(IDCH_Pivot, pivot);
    IDCH_SaveJob = new QCheckBox(QStringLiteral("Save as a &job beside the project"), this);
    IDCH_SaveJob->setObjectName(QStringLiteral("IDCH_SaveJob"));
    IDCH_SaveJob->setToolTip(QStringLiteral("PROJECT.job.json, for mozek-sheet compose --job"));
    form->addRow(IDCH_SaveJob);
    layout->addLayout(form);

    IDPB_Help = new QPushButton(QStringLiteral("&Help"), this);
    IDPB_Help->setObjectName(QStringLiteral("IDPB_Help"));
    // Push buttons in a dialog are auto-default in Qt, so without this Enter could open the help
    // instead of accepting.
    IDPB_Help->setAutoDefault(false);
    layout->addWidget(IDPB_Help, 0, Qt::AlignLeft);
    connect(IDPB_Help, &QPushButton::clicked, this, [this] {
        // A local window, made afresh for each click and destroyed once runDialog has returned.
        TFrameDataHelp help(this);
        prompts().runDialog(&help);
    });

    // IDOK gets its button here, so the connection to accept has to come after.
    AddOkCancel(this, layout, IDOK, IDPB_Cancel);
    connect(IDOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TFrameDataDlg::SetChoices(const mozek::AtlasOptions& c)
{
    // A shape that is not in the list gives index -1, which leaves nothing selected; Choices would
    // then read the missing data as 0.
    IDCB_Format->setCurrentIndex(IDCB_Format->findData(int(c.Data.Shape)));
    IDCH_Animations->setChecked(c.Data.Animations);
    // Spin boxes clamp what they are given, so a value beyond an option's range comes back from
    // Choices as the nearest limit.
    IDSE_Padding->setValue(c.Spacing.Padding);
    IDSE_Margin->setValue(c.Spacing.Margin);
    IDSE_Extrude->setValue(c.Spacing.Extrude);
    IDSE_Scale->setValue(c.Spacing.Scale);
    IDSE_MaxSize->setValue(c.MaxSize);
    IDCB_Layout->setCurrentIndex(c.Packed ? 1 : 0);
    IDCH_Trim->setChecked(c.Trim);
    IDCH_Alias->setChecked(c.Alias);
    IDCH_Pot->setChecked(c.PowerOfTwo);
    IDCH_Pivot->setChecked(c.Data.Pivot.has_value());
    // Without a pivot the fractions still get FramePivot's own defaults, so ticking the box later
    // does not bring up numbers from an earlier call.
    const mozek::FramePivot pivot = c.Data.Pivot.value_or(mozek::FramePivot{});
    IDSE_PivotX->setValue(pivot.X);
    IDSE_PivotY->setValue(pivot.Y);
}

mozek::AtlasOptions TFrameDataDlg::Choices() const
{
    // Starts from a default AtlasOptions: a member without a control here would get its default,
    // not the value SetChoices was given.
    mozek::AtlasOptions c;
    c.Data.Shape = mozek::FrameDataShape(IDCB_Format->currentData().toInt());
    c.Data.Animations = IDCH_Animations->isChecked();
    // Filled by position, so these four must stay in the order of the struct's members.
    c.Spacing = {IDSE_Padding->value(), IDSE_Margin->value(), IDSE_Extrude->value(), IDSE_Scale->value()};
    c.MaxSize = IDSE_MaxSize->value();
    c.Packed = IDCB_Layout->currentIndex() == 1;
    c.Trim = IDCH_Trim->isChecked();
    c.Alias = IDCH_Alias->isChecked();
    c.PowerOfTwo = IDCH_Pot->isChecked();
    // An unticked box leaves the pivot empty, which SetChoices can tell from a real pivot at 0, 0.
    if (IDCH_Pivot->isChecked())
        c.Data.Pivot = mozek::FramePivot{IDSE_PivotX->value(), IDSE_PivotY->value()};
    return c;
}

void TFrameDataDlg::AllowSaveJob(bool allowed)
{
    // Greys the box but leaves its tick alone. SaveJob asks for both, so a ticked box that is
    // disabled counts as no, and the tick counts again once it is enabled.
    IDCH_SaveJob->setEnabled(allowed);
}

bool TFrameDataDlg::SaveJob() const
{
    return IDCH_SaveJob->isEnabled() && IDCH_SaveJob->isChecked();
}

TFrameDataHelp::TFrameDataHelp(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrameDataHelp"));
    setWindowTitle(QStringLiteral("Export with frame data"));
    auto* layout = new QVBoxLayout(this);
    Text = new QPlainTextEdit(FrameDataHelp, this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setReadOnly(true);
    Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Set before the metrics are taken, because the lines must be measured in the font they are
    // shown in.
    Text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wide enough for the longest line where the screen allows; it scrolls otherwise.
    const QFontMetrics metrics(Text->font());
    int widest = 0;
    for (const QString& line : FrameDataHelp.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // A widest line of 600 pixels gives a width of 640, while one of 1000 is held at 900 and
    // scrolls. The height is twenty lines however long the text is. Both are minimums, so the
    // window can still be enlarged.
    Text->setMinimumSize(std::min(widest + 40, 900), metrics.lineSpacing() * 20);
    layout->addWidget(Text, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
