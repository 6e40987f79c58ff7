/*
 * Exercises undo steps, the names given to settings edits, and replacing lines of the frame list.
 * The step test captures the project before and after an edit, builds a step from the earlier
 * state and the frames the edit took out, then exchanges repeatedly so that the document
 * alternates between the two captures. States refer to frames by pointer, so removed frames have
 * to stay owned by the step while an older order still names them. The last test shows that a
 * refused replacement leaves both the document and the list of spare frames as they were.
 */
#include "CoreFixtures.h"
#include "project/History.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using namespace mozek;

namespace {

// Order and selection are compared on their own as well, so the check does not hinge on what
// SameProject takes into account.
void ExpectState(const ProjectDoc& doc, const ProjectState& want)
{
    const ProjectState now = CaptureState(doc);
    EXPECT_TRUE(now.SameProject(want));
    EXPECT_EQ(now.Order, want.Order);
    EXPECT_EQ(now.Selected, want.Selected);
}

} // namespace

TEST(History, StepExchangesTheProjectBothWaysKeepingOnlyFramesTakenOut)
{
    struct Case {
        const char* what;
        std::function<void(TestDoc&, std::vector<std::unique_ptr<TXBitmap>>&)> edit;
        size_t keptAfterEdit; // frames the step holds while the edit stands
    };
    const Case cases[] = {
        {"delete", [](TestDoc& d, auto& removed) { d.RemoveSelectedFrames(&removed); }, 2},
        {"add", [](TestDoc& d, auto&) { d.addFrames(2, 3, 3, "new"); }, 0},
        {"sort", [](TestDoc& d, auto&) { d.SortFrames(); }, 0},
        {"reverse", [](TestDoc& d, auto&) { d.ReverseFrames(); }, 0},
        {"rotate", [](TestDoc& d, auto&) { d.RotateFrames(2, true); }, 0},
        {"drop", [](TestDoc& d, auto&) { d.DropFrames(0); }, 0},
        {"settings",
         [](TestDoc& d, auto&) {
             d.NoInRow = 2, d.UseBorder = false, d.CropX = 1, d.CropWidth = 2, d.Interval = 70, d.Loop = false;
             d.ViewMode = Preview, d.BorderWidth = 1;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDoc doc;
        doc.addFrames(5, 3, 3, "f");
        // Sorting frames that already stand in order would change nothing and trip the
        // ASSERT_FALSE below, so the list starts reversed.
        doc.ReverseFrames();
        doc.Frames.SelectLines(1, 1, true);
        doc.Frames.SelectLines(3, 3, true);
        const ProjectState before = CaptureState(doc);
        std::vector<std::unique_ptr<TXBitmap>> removed;
        c.edit(doc, removed);
        const ProjectState after = CaptureState(doc);
        ASSERT_FALSE(after.SameProject(before));
        // The move hands the removed frames to the step. If they were destroyed here, the pointers
        // in before.Order would dangle.
        ProjectStep step(before, std::move(removed));
        EXPECT_EQ(step.KeptFrames(), c.keptAfterEdit);
        // A second round shows that a step can take back what it gave out.
        for (int round = 0; round < 2; ++round) {
            // Cleared first, so that a set flag can only come from Exchange.
            doc.Modified = false;
            step.Exchange(doc);
            ExpectState(doc, before);
            EXPECT_TRUE(doc.Modified);
            // No frame is lost or doubled: after undoing "add" the document has 5 and the step 2,
            // against max(5, 7).
            EXPECT_EQ(doc.Frames.size() + step.KeptFrames(), std::max(before.Order.size(), after.Order.size()));
            doc.Modified = false;
            step.Exchange(doc);
            ExpectState(doc, after);
            EXPECT_TRUE(doc.Modified);
            EXPECT_EQ(step.KeptFrames(), c.keptAfterEdit);
        }
    }
}

TEST(History, ASettingsEditIsNamedAfterWhatItChanged)
{
    struct Case {
        std::function<void(ProjectSettings&)> edit;
        const char* name;
    };
    const Case cases[] = {
        {[](ProjectSettings& s) { s.UseBorder = false; }, "Crop"},
        {[](ProjectSettings& s) { s.BorderWidth = 3; }, "Crop"},
        {[](ProjectSettings& s) { s.CropX = 1, s.CropWidth = 4; }, "Crop"},
        {[](ProjectSettings& s) { s.CropHeight = 9; }, "Crop"},
        {[](ProjectSettings& s) { s.ViewMode = Preview; }, "View Mode"},
        {[](ProjectSettings& s) { s.NoInRow = 3; }, "No in Row"},
        {[](ProjectSettings& s) { s.Interval = 90; }, "Interval"},
        {[](ProjectSettings& s) { s.Loop = false; }, "Loop"},
        {[](ProjectSettings& s) { s.CropY = 2, s.ViewMode = Cropped; }, "Crop and View Mode"},
        {[](ProjectSettings& s) { s.NoInRow = 2, s.Interval = 40, s.Loop = false; }, "No in Row, Interval and Loop"},
        {[](ProjectSettings& s) { s.Sorted = true; }, "Settings"},
        {[](ProjectSettings&) {}, "Settings"},
    };
    for (const Case& c : cases) {
        ProjectSettings before, after;
        c.edit(after);
        // Parts are joined in a fixed order with "and" before the last. No change, or one to
        // Sorted alone, falls back to "Settings".
        EXPECT_EQ(SettingsEditName(before, after), c.name);
    }
}

TEST(History, ReplaceRefusesAFrameItDoesNotHoldAndChangesNothing)
{
    TestDoc doc, other;
    doc.addFrames(3, 2, 2);
    other.addFrames(1, 2, 2);
    doc.Frames.SelectLines(0, 0, true);
    const ProjectState before = CaptureState(doc);
    std::vector<std::unique_ptr<TXBitmap>> spare;
    EXPECT_THROW(doc.Frames.Replace({doc.Frames[0], other.Frames[0]}, {0, 0}, spare), std::logic_error);
    // A frame the list does hold is still refused when it is named twice.
    EXPECT_THROW(doc.Frames.Replace({doc.Frames[0], doc.Frames[0]}, {0, 0}, spare), std::logic_error);
    ExpectState(doc, before);
    EXPECT_TRUE(spare.empty());
    // A drag's marker line goes with the replaced lines.
    doc.Frames.DragOver(2);
    // Frame 0 is not named, so it leaves the list and its ownership passes to spare.
    doc.Frames.Replace({doc.Frames[2], doc.Frames[1]}, {1, 0}, spare);
    EXPECT_EQ(doc.Frames.DropMarker(), -1);
    EXPECT_EQ(doc.Frames.LineCount(), 2);
    ASSERT_EQ(spare.size(), 1u);
    EXPECT_EQ(spare[0].get(), before.Order[0]);
}
