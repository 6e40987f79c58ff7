// Environment Options, Hints and About.
#include "About.h"
#include "Childwin.h"
#include "Forms.h"
#include "HintsDlg.h"
#include "Main.h"
#include "Settings.h"
#include "TestSupport.h"
#include "UToolBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

#include <functional>

namespace {

// Fixture for the dialogs reached from the main form. Environment Options and About are run
// modally, so a function queued in script.dialogAnswers acts as the user and returns whether the
// dialog was accepted. The hints window is not modal and the tests click its buttons directly.
// AppSettings is the shared state: OK writes it, and the open windows follow it.
class DialogsTest : public AppTest {
protected:
    // Environment Options with the check boxes changed by `edit`, closed with OK or Cancel.
    void RunOptions(const std::function<void(TSettingsDlg*)>& edit, bool ok)
    {
        // Queued before the click below, since the dialog opens and ends inside that call. The
        // lambda holds copies of edit and ok because the queue keeps it.
        script.dialogAnswers.push_back([edit, ok](QDialog* d) {
            // The cast is unchecked, so Environment Options must be the next dialog to run.
            auto* dlg = static_cast<TSettingsDlg*>(d);
            edit(dlg);
            (ok ? dlg->IDOK : dlg->IDPB_Cancel)->click();
            // Read from the dialog rather than from ok, so a button that fails to accept is
            // noticed.
            return dlg->result() == QDialog::Accepted;
        });
        MainForm->IDMI_EnvironmentOptionsClick();
    }

    // A project of frames named after `names`, in that order, saved to a file.
    TChild* savedProject(const QString& file, const QStringList& names)
    {
        TChild* child = newProject();
        QStringList files;
        for (int i = 0; i < names.size(); ++i)
            files << writeFrame(names[i] + QStringLiteral(".bmp"), 3, 2, uint32_t(i + 1));
        // The list keeps the order of names only while AutomaticSort is off; with it on, the
        // frames would be placed by name.
        child->AddFrameFiles(files);
        child->WriteProject(path(file).toStdString());
        child->Modified = false;
        return child;
    }

    QString hint() const { return HintDlg->IDMM_Hint->toPlainText(); }
};

// The order here fixes the meaning of the value lists compared in the options test; a box added or
// moved changes those too.
QList<QCheckBox*> Boxes(TSettingsDlg* d)
{
    return {d->IDCH_AutomaticSort,      d->IDCH_ConfirmOnDelete,    d->IDCH_AutomaticLoadOnNew,
            d->IDCH_AlwaysAnimateFullSequence, d->IDCH_SaveDesktop, d->IDCH_ToolboxAlwaysOnTop,
            d->IDCH_ShowWholeFilename,  d->IDCH_ShowStatusBar,      d->IDCH_Hints};
}

} // namespace

TEST_F(DialogsTest, OptionsShowTheSettingsAndCancelOrTheCloseBoxChangesNothing)
{
    // Two settings are changed from the fixture's values, so the dialog has to show the current
    // settings and not fixed ones.
    AppSettings.AutomaticSort = true;
    AppSettings.SaveDesktopOnExit = true;
    const mozek::Settings before = AppSettings;
    QList<bool> shown;
    RunOptions(
        [&](TSettingsDlg* d) {
            for (QCheckBox* box : Boxes(d)) {
                shown << box->isChecked();
                // Every box is changed, so a single one that wrote through without OK would make
                // the comparison below fail.
                box->toggle();
            }
        },
        false);
    EXPECT_EQ(AppSettings, before);
    // In the order of Boxes(): the first and fifth values are the two settings switched on above.
    EXPECT_EQ(shown, (QList<bool>{true, true, true, false, true, false, false, true, false}));

    // The close box, after every box was changed.
    script.dialogAnswers.push_back([](QDialog* d) {
        for (QCheckBox* box : Boxes(static_cast<TSettingsDlg*>(d)))
            box->toggle();
        // Closing a QDialog this way rejects it, so the result is the same as with Cancel.
        d->close();
        return d->result() == QDialog::Accepted;
    });
    MainForm->IDMI_EnvironmentOptionsClick();
    EXPECT_EQ(AppSettings, before);

    QList<bool> again;
    RunOptions([&](TSettingsDlg* d) {
        for (QCheckBox* box : Boxes(d))
            again << box->isChecked();
    }, false);
    EXPECT_EQ(again, shown) << "the next opening shows the old values";

    // OK stores every box.
    RunOptions([](TSettingsDlg* d) {
        for (QCheckBox* box : Boxes(d))
            box->toggle();
    }, true);
    // Each setting is now the opposite of its value in shown: AutomaticSort was true and is false,
    // AnimateFullSequence was false and is true. A box stored into the wrong setting shows up
    // where the two values differ.
    EXPECT_FALSE(AppSettings.AutomaticSort);
    EXPECT_FALSE(AppSettings.ConfirmOnDelete);
    EXPECT_FALSE(AppSettings.AutomaticLoadOnNew);
    EXPECT_TRUE(AppSettings.AnimateFullSequence);
    EXPECT_FALSE(AppSettings.SaveDesktopOnExit);
    EXPECT_TRUE(AppSettings.ToolboxAlwaysOnTop);
    EXPECT_TRUE(AppSettings.DisplayFullPath);
    EXPECT_FALSE(AppSettings.ShowStatusBar);
    EXPECT_TRUE(AppSettings.ShowHintsAtStartUp);
}

TEST_F(DialogsTest, FullPathCaptionsFollowAtOnceAndUntitledWindowsKeepTheirNames)
{
    TChild* saved = savedProject(QStringLiteral("walk.mzk"), {QStringLiteral("a")});
    // Second window of the session, hence NONAME2, although the first already has a file name.
    TChild* untitled = newProject();
    EXPECT_EQ(saved->windowTitle(), QStringLiteral("walk"));

    RunOptions([](TSettingsDlg* d) { d->IDCH_ShowWholeFilename->setChecked(true); }, true);
    // The caption changes on the open window itself, without reopening the project.
    EXPECT_EQ(saved->windowTitle(), path(QStringLiteral("walk.mzk")));
    // Without a file there is no path to show, so the caption stays in both directions.
    EXPECT_EQ(untitled->windowTitle(), QStringLiteral("NONAME2"));
    EXPECT_EQ(MainForm->StatusPanels[1]->text(), QStringLiteral("NONAME2")) << "the status bar never shows a path";

    RunOptions([](TSettingsDlg* d) { d->IDCH_ShowWholeFilename->setChecked(false); }, true);
    EXPECT_EQ(saved->windowTitle(), QStringLiteral("walk"));
    EXPECT_EQ(untitled->windowTitle(), QStringLiteral("NONAME2"));
}

TEST_F(DialogsTest, ToolboxOnTopIsSwitchedOnButNotOff)
{
    newProject();
    MainForm->IDTB_ToolboxClick();
    // Guards the premise that the toolbox starts without the flag.
    ASSERT_FALSE(ToolBox->windowFlags() & Qt::WindowStaysOnTopHint);

    RunOptions([](TSettingsDlg* d) { d->IDCH_ToolboxAlwaysOnTop->setChecked(true); }, true);
    EXPECT_TRUE(ToolBox->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(ToolBox->Stayontop->isChecked());
    // Changing the window flags hides a widget in Qt, so the toolbox has to be shown again
    // afterwards.
    EXPECT_TRUE(ToolBox->isVisible());

    RunOptions([](TSettingsDlg* d) { d->IDCH_ToolboxAlwaysOnTop->setChecked(false); }, true);
    // Switching the option off leaves a toolbox that is already on top as it is, and its own Stay
    // On Top item stays checked with it.
    EXPECT_TRUE(ToolBox->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(ToolBox->Stayontop->isChecked());
}

TEST_F(DialogsTest, AutomaticSortingReordersEveryListButNoSheet)
{
    TChild* first = savedProject(QStringLiteral("one.mzk"), {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")});
    TChild* second = savedProject(QStringLiteral("two.mzk"), {QStringLiteral("Z"), QStringLiteral("y")});
    // Gives the sort a selection to drop; Delete is enabled only with one.
    first->Frames.SelectLines(0, 0, true);
    // Copies of the pixels, so a recomposed sheet would differ from them.
    const mozek::Bitmap firstSheet = first->Sheet, secondSheet = second->Sheet;

    RunOptions([](TSettingsDlg* d) { d->IDCH_AutomaticSort->setChecked(true); }, true);
    EXPECT_EQ(ListNames(first), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // Sorting ignores case: by character code, Z would come before y.
    EXPECT_EQ(ListNames(second), (QStringList{QStringLiteral("y"), QStringLiteral("Z")}));
    EXPECT_TRUE(first->Sheet == firstSheet) << "the sheet keeps its order until it is next composed";
    EXPECT_TRUE(second->Sheet == secondSheet);
    EXPECT_FALSE(first->IDTB_Delete->isEnabled()) << "sorting drops the selection";
    EXPECT_TRUE(first->Modified) << "the new order is the project's to save";

    // Frames added now go in at their place; with sorting off again, at the end.
    second->AddFrameFiles({writeFrame(QStringLiteral("x.bmp"), 3, 2)});
    EXPECT_EQ(ListNames(second), (QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("Z")}));
    RunOptions([](TSettingsDlg* d) { d->IDCH_AutomaticSort->setChecked(false); }, true);
    second->AddFrameFiles({writeFrame(QStringLiteral("a.bmp"), 3, 2)});
    // Sorted it would have come first, so the last place shows that sorting is off for new frames
    // while the old order is kept.
    EXPECT_EQ(ListNames(second).last(), QStringLiteral("a"));
}

TEST_F(DialogsTest, StatusBarsAreHiddenAndShownAtOnce)
{
    TChild* a = newProject();
    TChild* b = newProject();
    // isHidden() tells the bar's own state, whether or not the windows around it are on the
    // screen.
    ASSERT_FALSE(a->StatusBar->isHidden());
    RunOptions([](TSettingsDlg* d) { d->IDCH_ShowStatusBar->setChecked(false); }, true);
    EXPECT_TRUE(a->StatusBar->isHidden());
    EXPECT_TRUE(b->StatusBar->isHidden());
    EXPECT_TRUE(newProject()->StatusBar->isHidden()) << "new windows follow the setting";
    RunOptions([](TSettingsDlg* d) { d->IDCH_ShowStatusBar->setChecked(true); }, true);
    EXPECT_FALSE(a->StatusBar->isHidden());
}

TEST_F(DialogsTest, HintsHoldTheFourteenTextsAndNextGoesRoundThem)
{
    MainForm->IDMI_HintsClick();
    ASSERT_TRUE(HintDlg->isVisible());
    EXPECT_EQ(HintDlg->windowTitle(), QStringLiteral("Hint"));
    EXPECT_TRUE(HintDlg->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(HintDlg->Label1->text(), QStringLiteral("Did you know that you can:"));
    ASSERT_EQ(HintDlg->HintList.size(), 14);
    EXPECT_EQ(HintDlg->HintList[8], QStringLiteral("make the toolbox stay on top by clicking on it with the right mouse "
                                                   "button and selecting \"Stay On Top\"."));
    EXPECT_EQ(HintDlg->HintList[6], QStringLiteral("choose wich bitmap to use when outlining the cropping rectangle by "
                                                   "first selecting it in the list box."));
    EXPECT_EQ(HintDlg->HintList[13], QStringLiteral("have Mozek save your desktop on exit by checking 'Save desktop on "
                                                    "exit' in the Environment Settings."));

    for (int start = 0; start < 3; ++start) {
        // The test takes whichever hint is shown first, as the starting point does not matter to
        // it.
        const QString first = hint();
        QStringList seen;
        for (int i = 0; i < 14; ++i) {
            seen << hint();
            HintDlg->IDPB_Next->click();
        }
        // Fourteen steps through fourteen hints lead back to the start, so Next wraps from the
        // last hint to the first.
        EXPECT_EQ(hint(), first);
        seen.removeDuplicates();
        // No hint was repeated or skipped on the way round.
        EXPECT_EQ(seen.size(), 14);
        // One step more, so the next round starts from another hint.
        HintDlg->IDPB_Next->click();
    }
}

TEST_F(DialogsTest, PreviousStopsAtTheFirstHint)
{
    MainForm->IDMI_HintsClick();
    // The index is at most 13, so fourteen clicks reach the first hint from any starting point.
    for (int i = 0; i < 14; ++i)
        HintDlg->IDPB_Previous->click();
    EXPECT_EQ(hint(), QStringLiteral("drag 'n' drop files with Mozek 2.0."));
    // Unlike Next, Previous does not wrap: another click at index 0 stays there.
    HintDlg->IDPB_Previous->click();
    EXPECT_EQ(hint(), QStringLiteral("drag 'n' drop files with Mozek 2.0."));
    EXPECT_EQ(HintDlg->HintIndex, 0);
    HintDlg->IDPB_Next->click();
    // One Next leads to the second hint, so the surplus clicks were not counted below zero.
    EXPECT_EQ(hint(), QStringLiteral("move bitmaps in the listbox by selecting them with the left mouse button and "
                                     "dragging them with the right."));
}

TEST_F(DialogsTest, OnlyOkStoresTheCheckBox)
{
    AppSettings.ShowHintsAtStartUp = true;
    MainForm->IDMI_HintsClick();
    EXPECT_TRUE(HintDlg->IDCH_ShowHints->isChecked());
    // The box now differs from the setting, so storing it on close would be seen.
    HintDlg->IDCH_ShowHints->setChecked(false);
    HintDlg->close();
    EXPECT_FALSE(HintDlg->isVisible());
    EXPECT_TRUE(AppSettings.ShowHintsAtStartUp) << "the close box stores nothing";

    MainForm->IDMI_HintsClick();
    EXPECT_TRUE(HintDlg->IDCH_ShowHints->isChecked()) << "each showing starts from the setting";
    HintDlg->IDCH_ShowHints->setChecked(false);
    HintDlg->IDPB_Ok->click();
    EXPECT_FALSE(HintDlg->isVisible());
    EXPECT_FALSE(AppSettings.ShowHintsAtStartUp);

    // The setting decides whether the start shows the hints.
    MainForm->FormShow();
    EXPECT_FALSE(HintDlg->isVisible());
    AppSettings.ShowHintsAtStartUp = true;
    MainForm->FormShow();
    EXPECT_TRUE(HintDlg->isVisible());
}

TEST_F(DialogsTest, ShowingVisibleHintsOnlyBringsThemToTheFront)
{
    MainForm->IDMI_HintsClick();
    HintDlg->IDPB_Next->click();
    const QString shown = hint();
    // A mark that a rebuilt list would lose: the 14 hints and this one make 15.
    HintDlg->HintList << QStringLiteral("marker");
    MainForm->IDMI_HintsClick();
    EXPECT_EQ(HintDlg->HintList.size(), 15) << "the list was not rebuilt";
    // The position is kept as well, so a second call does not move on to another hint.
    EXPECT_EQ(hint(), shown);
}

TEST_F(DialogsTest, FocusInTheHintTextMovesToNext)
{
    MainForm->IDMI_HintsClick();
    // Keyboard focus goes only to widgets of the active window, so the hints window is made active
    // first.
    QApplication::setActiveWindow(HintDlg);
    // Mouse events of a text edit arrive at its viewport, not at the edit itself.
    QTest::mouseClick(HintDlg->IDMM_Hint->viewport(), Qt::LeftButton);
    EXPECT_EQ(HintDlg->focusWidget(), HintDlg->IDPB_Next);
    // Takes the focus away from Next first; otherwise the check below would hold even if the Tab
    // case did nothing.
    HintDlg->IDPB_Ok->setFocus();
    HintDlg->IDMM_Hint->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(HintDlg->focusWidget(), HintDlg->IDPB_Next);
}

TEST_F(DialogsTest, AboutBoxShowsTheVersionAndClosesWithOkOrEnter)
{
    // Accepts without pressing anything; the real OK button is tried further down.
    script.dialogAnswers.push_back([](QDialog*) { return true; });
    MainForm->IDTB_AboutClick();
    ASSERT_EQ(script.dialogsRun.size(), 1u);
    EXPECT_EQ(script.dialogsRun[0], AboutBox);
    EXPECT_EQ(AboutBox->windowTitle(), QStringLiteral("About Mozek"));
    EXPECT_EQ(AboutBox->ProductName->text(), QStringLiteral("MOZEK"));
    EXPECT_EQ(AboutBox->Version->text(), QStringLiteral("Version 2.00."));
    EXPECT_EQ(AboutBox->Label2->text(), QStringLiteral("Information and special thanx:"));
    EXPECT_TRUE(AboutBox->RichEdit1->isReadOnly());
    EXPECT_FALSE(AboutBox->RichEdit1->toPlainText().isEmpty());
    int pictures = 0;
    // A label without a picture returns a null pixmap and adds nothing to the count.
    for (QLabel* label : AboutBox->findChildren<QLabel*>())
        pictures += !label->pixmap().isNull();
    EXPECT_EQ(pictures, 3) << "banner, program icon and small picture";

    // Shown without a modal run, so the button and the key can be tried from here.
    AboutBox->show();
    AboutBox->OKButton->click();
    EXPECT_FALSE(AboutBox->isVisible());
    EXPECT_EQ(AboutBox->result(), QDialog::Accepted);

    // Reset, because the Accepted left by the click would otherwise satisfy the last check.
    AboutBox->setResult(QDialog::Rejected);
    AboutBox->show();
    // The key goes to the dialog itself, which passes Return on to its default button.
    QTest::keyClick(AboutBox, Qt::Key_Return);
    EXPECT_FALSE(AboutBox->isVisible());
    EXPECT_EQ(AboutBox->result(), QDialog::Accepted);
}
