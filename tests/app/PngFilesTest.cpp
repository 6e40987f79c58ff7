// PNG frames and sheets in the windows: drops, Add, Import, Export with frame
// data, and transparency over a checkerboard.
#include "../core/CoreFixtures.h"
#include "Childwin.h"
#include "Forms.h"
#include "FrameDataDlg.h"
#include "image/PngCodec.h"
#include "Main.h"
#include "platform/FileIO.h"
#include "SheetView.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSpinBox>

#include <set>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using PngFilesTest = AppTest;

// A w x h picture, half transparent on its left, written as a PNG file.
mozek::Bitmap Ghost(int w, int h)
{
    // The transparent half keeps colour values under its zero alpha, so a test can see whether
    // hidden colours survive. Red is x * 20, which passes 255 from x = 13 on and spills into the
    // alpha bits. That is harmless in the right half, where alpha is already full, but the left
    // half must end before column 13, so w may be at most 27.
    mozek::Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.setPixel(x, y, (x < w / 2 ? 0x00000000u : 0xFF000000u) | uint32_t(x * 20) << 16 | uint32_t(y * 20));
    return b;
}

QString WritePng(const QString& path, const mozek::Bitmap& b)
{
    // The path is handed back so that a call can stand directly in a list of files to add or drop.
    mozek::WriteFileAtomic(path.toStdString(), mozek::EncodePng(b));
    return path;
}

} // namespace

TEST_F(PngFilesTest, ADroppedPngStartsAProjectAndKeepsItsAlpha)
{
    const mozek::Bitmap ghost = Ghost(20, 12);
    const QString png = WritePng(path(QStringLiteral("ghost.png")), ghost);
    MainForm->WMDropFiles({png});
    ASSERT_EQ(MainForm->ProjectWindows().size(), 1);
    TChild* child = MainForm->CurrentChild;
    // The list shows the file's name without its extension.
    EXPECT_EQ(ListNames(child), QStringList{QStringLiteral("ghost")});
    EXPECT_EQ(child->FrameCount, 1);
    EXPECT_EQ(child->FrameWidth, 20);
    // Compares the whole bitmap, so the colours under the transparent half must have come through
    // as well.
    EXPECT_TRUE(*child->Frames[0] == ghost);
    EXPECT_TRUE(script.messages.empty());

    // Transparent pixels show the checkerboard; opaque ones their colour.
    child->Image->resize(child->Image->sizeHint());
    const QImage shown = child->Image->grab().toImage();
    // Both points lie in the transparent half, x below 10, so a difference between them can come
    // only from the background.
    EXPECT_NE(shown.pixel(0, 0), shown.pixel(8, 0)) << "two greys of the checkerboard";
    // The mask drops the alpha byte and leaves the colours to be compared.
    EXPECT_EQ(shown.pixel(19, 11) & 0xFFFFFF, ghost.pixel(19, 11) & 0xFFFFFF);

    // The dialogs offer both kinds together first.
    script.openAnswers = {QStringList{WritePng(path(QStringLiteral("more.png")), Ghost(20, 12))}};
    MainForm->IDTB_AddClick();
    ASSERT_EQ(script.openRequests.size(), 1u);
    EXPECT_EQ(script.openRequests[0].filter,
              QStringLiteral("Images (*.png *.bmp);;PNG images (*.png);;Bitmap files (*.bmp);;All files (*)"));
    EXPECT_EQ(child->FrameCount, 2);
}

TEST_F(PngFilesTest, ExportWithFrameDataWritesTheSheetAndItsJson)
{
    TChild* child = newProject();
    child->AddFrameFiles({WritePng(path(QStringLiteral("a.png")), Ghost(10, 6)), writeFrame("b.bmp", 10, 6, 2),
                          writeFrame("c.bmp", 10, 6, 3)});
    // A border of 1 turns the 10 x 6 frames into cells of 8 x 4. With two in a row, three frames
    // need two rows, so the sheet is 16 x 8.
    child->BorderWidth = 1;
    child->NoInRow = 2;
    child->ProjectName = "walk";

    // The choices as they are: a sheet of touching cells.
    script.dialogAnswers = {[](QDialog*) { return true; }};
    script.saveAnswers = {path(QStringLiteral("walk.png"))};
    MainForm->IDMB_ExportData->trigger();
    ASSERT_EQ(script.saveRequests.size(), 1u);
    EXPECT_TRUE(script.saveRequests[0].filter.startsWith(QStringLiteral("Images (*.png *.bmp);;")));
    EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();

    const mozek::Bitmap sheet = mozek::ReadImageFile(path(QStringLiteral("walk.png")).toStdString());
    ASSERT_EQ(sheet.width(), 16);
    ASSERT_EQ(sheet.height(), 8);
    // Wholly transparent, as the frame is: such pixels share one palette entry,
    // whatever colour they hid.
    EXPECT_EQ(Ghost(10, 6).pixel(1, 1) >> 24, 0u);
    EXPECT_EQ(sheet.pixel(0, 0) >> 24, 0u);
    // The second cell starts at x = 8, and its first pixel is (1, 1) of the frame, just inside the
    // border.
    EXPECT_EQ(sheet.pixel(8, 0), framePixels(10, 6, 2).pixel(1, 1));
    // The third frame fills the left cell of the second row. The right one, from (8, 4) to (15,
    // 7), has no frame, and this point is inside it.
    EXPECT_EQ(sheet.pixel(12, 6), 0u) << "the empty cell";

    // Only the sheet's name was asked for; the data file takes the same name with its own
    // extension.
    const QJsonObject data = QJsonDocument::fromJson(FileBytes(path(QStringLiteral("walk.json")))).object();
    const QJsonObject frames = data[QStringLiteral("frames")].toObject();
    // QJsonObject keeps its keys sorted, so this checks which names are there and not their order
    // in the file.
    EXPECT_EQ(frames.keys(), (QStringList{"a", "b", "c"}));
    const QJsonObject c = frames[QStringLiteral("c")].toObject()[QStringLiteral("frame")].toObject();
    // Third frame, two in a row: column 0 of row 1, hence y = 4.
    EXPECT_EQ(c, (QJsonObject{{"x", 0}, {"y", 4}, {"w", 8}, {"h", 4}}));
    EXPECT_EQ(frames[QStringLiteral("a")].toObject()[QStringLiteral("duration")].toInt(), child->Interval);
    EXPECT_EQ(data[QStringLiteral("meta")].toObject()[QStringLiteral("image")].toString(), QStringLiteral("walk.png"));

    // Any other extension is still refused, with nothing written.
    script.dialogAnswers = {[](QDialog*) { return true; }};
    script.saveAnswers = {path(QStringLiteral("walk.gif"))};
    MainForm->IDMB_ExportData->trigger();
    // The first export left no message, so the one expected here belongs to this refusal.
    EXPECT_EQ(script.messageTexts(), QStringList{QStringLiteral("Unknown file extension.")});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("walk.gif"))));
}

TEST_F(PngFilesTest, ExportWithFrameDataAsksItsChoicesFirstAndRemembersThem)
{
    project(3, 10, 6);
    // The first and fourth of the inner numbers are padding and scale, which the dialog changes
    // below to 3 and 4. The second is the distance from the edges and has to stay 2.
    const mozek::AtlasOptions before{{1, 2, 0, 2}, 0, DataOptions(mozek::FrameDataShape::Array, false)};
    AppSettings.FrameData = before;

    // Cancelled: no file asked for, nothing remembered.
    script.dialogAnswers = {[](QDialog*) { return false; }};
    // The choices come before the file name, so a refusal here must end the export with no save
    // request.
    MainForm->IDMB_ExportData->trigger();
    EXPECT_TRUE(script.saveRequests.empty());
    EXPECT_EQ(AppSettings.FrameData, before);

    mozek::AtlasOptions shown;
    script.dialogAnswers = {[&](QDialog* d) {
        auto* dialog = qobject_cast<TFrameDataDlg*>(d);
        // Read before the controls are changed, so it holds what the dialog offered at opening:
        // the remembered settings.
        shown = dialog->Choices();
        dialog->IDCB_Format->setCurrentIndex(0);
        dialog->IDCH_Animations->setChecked(true);
        dialog->IDSE_Padding->setValue(3);
        dialog->IDSE_Scale->setValue(4);
        return true;
    }};
    script.saveAnswers = {path(QStringLiteral("walk.png"))};
    MainForm->IDMB_ExportData->trigger();
    EXPECT_EQ(shown, before);
    ASSERT_EQ(script.saveRequests.size(), 1u);
    EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
    // What the dialog changed is stored, and the edge distance of 2, which it did not touch, is
    // kept.
    EXPECT_EQ(AppSettings.FrameData, (mozek::AtlasOptions{{3, 2, 0, 4}, 0, DataOptions(mozek::FrameDataShape::Hash, true)}));
    const QJsonObject data = QJsonDocument::fromJson(FileBytes(path(QStringLiteral("walk.json")))).object();
    EXPECT_TRUE(data[QStringLiteral("frames")].isObject()) << "the hash shape";
    // Cells enlarged 4 times, 3 apart, 2 from the edges.
    EXPECT_EQ(data[QStringLiteral("meta")].toObject()[QStringLiteral("scale")].toString(), QStringLiteral("4"));
    // A set, because the frames may be walked in another order than they lie in the sheet. The
    // three cells are equally wide, so the last w read serves for them all.
    std::set<int> xs;
    int w = 0;
    for (const QJsonValue f : data[QStringLiteral("frames")].toObject()) {
        const QJsonObject r = f.toObject()[QStringLiteral("frame")].toObject();
        xs.insert(r[QStringLiteral("x")].toInt());
        w = r[QStringLiteral("w")].toInt();
    }
    // A cell starts w + 3 after the one before it. With w = 40, for example, the positions would
    // be 2, 45 and 88.
    EXPECT_EQ(xs, (std::set<int>{2, 2 + w + 3, 2 + 2 * (w + 3)}));
}

TEST_F(PngFilesTest, ExportWithFrameDataNamesTheDataByItsFormatAndLoopsAsTheProject)
{
    TChild* child = project(3, 10, 6);
    // The loop flag differs between the two Godot cases, so that both of its values are seen in
    // the written text.
    const struct {
        mozek::FrameDataShape shape;
        const char* data;
        bool loop;
        const char* says;
    } cases[] = {
        {mozek::FrameDataShape::Godot, "walk.tres", false, "\"loop\": false"},
        {mozek::FrameDataShape::Godot3, "walk.tres", true, "\"loop\": true"},
        {mozek::FrameDataShape::Spine, "walk.atlas", true, "bounds: "},
        {mozek::FrameDataShape::Starling, "walk.xml", true, "<SubTexture "},
    };
    // The sheet has the same name in each case; the extension of the data file must follow the
    // chosen format.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        child->Loop = c.loop;
        script.dialogAnswers = {[&](QDialog* d) {
            auto* dialog = qobject_cast<TFrameDataDlg*>(d);
            // The entry is looked up by the shape stored with it, so the test does not depend on
            // the order of the list.
            dialog->IDCB_Format->setCurrentIndex(dialog->IDCB_Format->findData(int(c.shape)));
            return true;
        }};
        script.saveAnswers = {path(QStringLiteral("walk.png"))};
        MainForm->IDMB_ExportData->trigger();
        EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
        const QByteArray data = FileBytes(path(QString::fromUtf8(c.data)));
        EXPECT_TRUE(data.contains(c.says)) << data.toStdString();
        // Two cases write walk.tres. Without the removal, the second could pass by reading the
        // file the first one left.
        QFile::remove(path(QString::fromUtf8(c.data)));
    }
    // None of these formats may leave a JSON file beside its own.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("walk.json"))));
}

TEST_F(PngFilesTest, ExportWithFrameDataWarnsBeforeASheetPastWhatGpusTake)
{
    // Two frames of 4100 pixels side by side give the 8200 x 2 of the message. The border is set
    // to 0 below so that nothing is cut from that.
    TChild* child = project(2, 4100, 2);
    child->BorderWidth = 0;
    AppSettings.FrameData = {};
    const QString sheet = path(QStringLiteral("wide.png"));
    // No has to come first: the sheet must be absent after it, and a file written by an earlier
    // Yes would still be there.
    for (const Prompts::Answer answer : {Prompts::No, Prompts::Yes}) {
        script.dialogAnswers = {[](QDialog*) { return true; }};
        script.saveAnswers = {sheet};
        script.confirmAnswers = {answer};
        // The texts pile up from one export to the next, so they are emptied for the count to
        // cover this export alone.
        script.confirmTexts.clear();
        MainForm->IDMB_ExportData->trigger();
        ASSERT_EQ(script.confirmTexts.size(), 1);
        EXPECT_TRUE(script.confirmTexts[0].startsWith(QStringLiteral("The sheet will be 8200 x 2 pixels")))
            << script.confirmTexts[0].toStdString();
        EXPECT_EQ(QFile::exists(sheet), answer == Prompts::Yes);
    }
    // Plain Export asks nothing.
    script.saveAnswers = {path(QStringLiteral("plain.png"))};
    script.confirmTexts.clear();
    MainForm->IDMB_Export->trigger();
    EXPECT_TRUE(script.confirmTexts.isEmpty());
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("plain.png"))));
}

TEST_F(PngFilesTest, ImportSlicesAPngSheet)
{
    // Alpha rises with the column from 0 to 11 * 20 = 220, so a loader that dropped alpha or
    // reduced it to on and off would not give the same bitmap.
    mozek::Bitmap tiles(12, 4);
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 4; ++y)
            tiles.setPixel(x, y, uint32_t(x * 20) << 24 | uint32_t(y * 50));
    // Importing starts from a window without frames.
    TChild* child = MainForm->CreateChild(QStringLiteral("NONAME1"), true);
    child->LoadImportSheet(WritePng(path(QStringLiteral("tiles.png")), tiles));
    EXPECT_TRUE(script.messages.empty());
    EXPECT_TRUE(child->Importing);
    EXPECT_EQ(child->Sheet.width(), 12);
    EXPECT_EQ(child->Sheet.height(), 4);
    // Without the grid drawn over it, the bitmap as it was, alpha and all.
    child->DrawImportGrid();
    EXPECT_TRUE(child->Sheet == tiles);
}

TEST_F(PngFilesTest, ExportWithFrameDataPacksTrimsAndMergesWhenAsked)
{
    TChild* child = newProject();
    const mozek::Bitmap ghost = Ghost(20, 12);
    mozek::Bitmap other = ghost;
    // One pixel in the visible half is enough to make this a different picture, which must not be
    // merged with the other two.
    other.setPixel(15, 5, 0xFF123456u);
    child->AddFrameFiles({WritePng(path(QStringLiteral("a.png")), ghost), WritePng(path(QStringLiteral("b.png")), ghost),
                          WritePng(path(QStringLiteral("c.png")), other)});
    // Starts from the default choices, so the three flags checked afterwards come from this
    // dialog.
    AppSettings.FrameData = {};
    script.dialogAnswers = {[](QDialog* d) {
        auto* dialog = qobject_cast<TFrameDataDlg*>(d);
        // The second entry of the layout list is the packed one, as the Packed flag shows after
        // the export.
        dialog->IDCB_Layout->setCurrentIndex(1);
        dialog->IDCH_Trim->setChecked(true);
        dialog->IDCH_Alias->setChecked(true);
        return true;
    }};
    script.saveAnswers = {path(QStringLiteral("ghosts.png"))};
    MainForm->IDMB_ExportData->trigger();
    EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(AppSettings.FrameData.Packed && AppSettings.FrameData.Trim && AppSettings.FrameData.Alias);

    const QJsonObject data = QJsonDocument::fromJson(FileBytes(path(QStringLiteral("ghosts.json")))).object();
    const QJsonObject frames = data[QStringLiteral("frames")].toObject();
    ASSERT_EQ(frames.keys(), (QStringList{"a", "b", "c"}));
    const QJsonObject a = frames[QStringLiteral("a")].toObject();
    EXPECT_TRUE(a[QStringLiteral("trimmed")].toBool());
    // Only the right half shows; the two alike share one place.
    EXPECT_EQ(a[QStringLiteral("spriteSourceSize")].toObject(), (QJsonObject{{"x", 10}, {"y", 0}, {"w", 10}, {"h", 12}}));
    EXPECT_EQ(a[QStringLiteral("sourceSize")].toObject(), (QJsonObject{{"w", 20}, {"h", 12}}));
    EXPECT_EQ(frames[QStringLiteral("b")].toObject()[QStringLiteral("frame")], a[QStringLiteral("frame")]);
    EXPECT_NE(frames[QStringLiteral("c")].toObject()[QStringLiteral("frame")], a[QStringLiteral("frame")]);
    // Two parts of 10 x 12 side by side or one above the other.
    const QJsonObject size = data[QStringLiteral("meta")].toObject()[QStringLiteral("size")].toObject();
    // The size is 20 x 12 or 10 x 24, with an area of 240 both ways. A third part for the copy
    // would make it larger.
    EXPECT_EQ(size[QStringLiteral("w")].toInt() * size[QStringLiteral("h")].toInt(), 2 * 10 * 12);
}

TEST_F(PngFilesTest, ExportWithFrameDataSavesItsChoicesAsAJobBesideTheProject)
{
    TChild* child = project(3, 10, 6);
    AppSettings.FrameData = {};
    const QString job = path(QStringLiteral("walk.job.json"));
    // Runs one export, asking for a job file or not, and reports through the pointer whether the
    // dialog let the user ask. The inner function copies the pointer and the flag; it is called
    // later, from within the trigger.
    auto exportAsking = [&](bool saveJob, bool* enabled) {
        script.dialogAnswers = {[=](QDialog* d) {
            auto* dialog = qobject_cast<TFrameDataDlg*>(d);
            *enabled = dialog->IDCH_SaveJob->isEnabled();
            dialog->IDSE_Padding->setValue(2);
            dialog->IDCH_SaveJob->setChecked(saveJob);
            return true;
        }};
        script.saveAnswers = {path(QStringLiteral("out/walk.png"))};
        // The folder must exist before the export writes into it.
        QDir().mkpath(path(QStringLiteral("out")));
        MainForm->IDMB_ExportData->trigger();
        EXPECT_TRUE(script.messages.empty()) << script.messageTexts().join(QLatin1Char('\n')).toStdString();
    };
    // Without a project file there is nothing for a job to name.
    bool enabled = true;
    exportAsking(true, &enabled);
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(QDir(path(QString())).entryList({QStringLiteral("*.job.json")}).isEmpty());

    // Writing the project gives the window a file, which is what enables the box.
    child->WriteProject(path(QStringLiteral("walk.mzk")).toStdString());
    exportAsking(false, &enabled);
    EXPECT_TRUE(enabled);
    // The box can now be used but was left unchecked, so there must be no job file.
    EXPECT_FALSE(QFile::exists(job));
    exportAsking(true, &enabled);
    const QJsonObject saved = QJsonDocument::fromJson(FileBytes(job)).object();
    // The job lies beside walk.mzk, and the paths in it are relative to that folder.
    EXPECT_EQ(saved[QStringLiteral("project")].toString(), QStringLiteral("walk.mzk"));
    EXPECT_EQ(saved[QStringLiteral("output")].toString(), QStringLiteral("out/walk.png"));
    EXPECT_EQ(saved[QStringLiteral("data")].toString(), QStringLiteral("out/walk.json"));
    EXPECT_EQ(saved[QStringLiteral("padding")].toInt(), 2);
}
