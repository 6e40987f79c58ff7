/*
 * Tests the frame list's ordering, selection and drag behaviour, first on a bare FrameList and
 * then through a project document. Most list tests write the list as a string of letters, build it
 * with Fill, attach a MirrorView, run one operation, and compare both the list and the mirror with
 * what is expected. The mirror changes only through observer calls, so a missing or wrong
 * notification shows up as a difference from a fresh read. The document tests run the same
 * operations through ProjectDoc and check what they do to its modified flag, frame count,
 * animation index and sorted mode.
 */
#include "CoreFixtures.h"
#include "project/FrameList.h"
#include "project/Project.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace mozek;

namespace {

// Follows the list through its notifications alone, as the window's view does,
// and counts them.
class MirrorView : public FrameListObserver {
public:
    // Compared by frame address, so two frames with the same name still count as different lines;
    // a null frame stands for the drag's marker.
    struct Line {
        const TXBitmap* frame;
        bool selected;
        bool operator==(const Line&) const = default;
    };

    // Registers first and then takes a starting copy, so later changes arrive as notifications on
    // top of a known state. The list must outlive the view, because the destructor calls back into
    // it; the tests ensure this by declaring the list first.
    explicit MirrorView(FrameList& list) : list_(list)
    {
        list_.SetObserver(this);
        lines = Read();
    }
    ~MirrorView() override { list_.SetObserver(nullptr); }

    // What the list holds now, read line by line.
    std::vector<Line> Read() const
    {
        std::vector<Line> r;
        for (int32_t i = 0; i < list_.LineCount(); ++i)
            r.push_back({list_.LineFrame(i), list_.LineSelected(i)});
        return r;
    }
    // Selection reports are left out, so a test can demand exactly one structural change and still
    // allow the selection to be reported beside it.
    int Notifications() const { return resets + moves + inserts + removes; }

    // The mirrored state. It is updated only from the callbacks below, and tests compare it with
    // Read() to prove that the notifications were complete.
    std::vector<Line> lines;
    int resets = 0, moves = 0, inserts = 0, removes = 0, selections = 0;

    void LinesResetting() override { EXPECT_FALSE(busy_), busy_ = true; }
    void LinesReset() override
    {
        busy_ = false;
        ++resets;
        // A reset carries no range, so the whole list is read again.
        lines = Read();
    }
    void LinesInserting(int32_t first, int32_t last) override
    {
        EXPECT_FALSE(busy_), busy_ = true;
        // The new lines can't be read until the insertion is done, so the inclusive range is kept
        // for LinesInserted.
        first_ = first;
        last_ = last;
    }
    void LinesInserted() override
    {
        busy_ = false;
        ++inserts;
        // Going upwards matters: when line i is inserted, all the new lines before it are already
        // in place, so i is its final index.
        for (int32_t i = first_; i <= last_; ++i)
            lines.insert(lines.begin() + i, {list_.LineFrame(i), list_.LineSelected(i)});
    }
    void LinesRemoving(int32_t first, int32_t last) override
    {
        EXPECT_FALSE(busy_), busy_ = true;
        // Removal needs only the range, so it is mirrored before the list changes. The range
        // includes its last line, hence the + 1.
        lines.erase(lines.begin() + first, lines.begin() + last + 1);
    }
    void LinesRemoved() override
    {
        busy_ = false;
        ++removes;
    }
    void LinesMoving(int32_t first, int32_t last, int32_t to) override
    {
        EXPECT_FALSE(busy_), busy_ = true;
        std::vector<Line> block(lines.begin() + first, lines.begin() + last + 1);
        lines.erase(lines.begin() + first, lines.begin() + last + 1);
        lines.insert(lines.begin() + to, block.begin(), block.end());
    }
    void LinesMoved() override
    {
        busy_ = false;
        ++moves;
    }
    void SelectionChanged() override
    {
        // A selection report must not arrive between the two halves of a structural change, when
        // the mirror and the list may disagree about the lines.
        EXPECT_FALSE(busy_);
        ++selections;
        const std::vector<Line> now = Read();
        // Stops here on a size mismatch, since the loop below would otherwise index past the end
        // of the mirror.
        ASSERT_EQ(now.size(), lines.size());
        for (size_t i = 0; i < now.size(); ++i)
            lines[i].selected = now[i].selected;
    }

private:
    FrameList& list_;
    // True between the first and second call of a pair. Each opening call expects it to be false,
    // so nested or unfinished changes fail the test.
    bool busy_ = false;
    int32_t first_ = 0, last_ = 0;
};

// A list written as one letter per line: the letter is the frame's name, a lower
// case letter a selected line (named in upper case), "_" the drag's marker.
std::string Lines(const FrameList& list)
{
    std::string s;
    for (int32_t i = 0; i < list.LineCount(); ++i) {
        const TXBitmap* f = list.LineFrame(i);
        if (!f)
            s += '_';
        else
            s += list.LineSelected(i) ? char(std::tolower(f->Name[0])) : f->Name[0];
    }
    return s;
}

// Appends one frame per letter, the reverse of Lines: "aB" gives frames A and B with A selected.
// It is used before any drag starts, so the last frame's index is also its line index.
void Fill(FrameList& list, const std::string& lines)
{
    for (char c : lines) {
        const std::string name(1, char(std::toupper(c)));
        list.Insert(list.size(), TXBitmap::CreateNamed(name));
        if (std::islower(c))
            list.SelectLines(int32_t(list.size()) - 1, int32_t(list.size()) - 1, true);
    }
}

// The frames' objects in list order, to tell equal names apart.
std::vector<const TXBitmap*> Objects(const FrameList& list)
{
    // The pointers are borrowed from the list and stay meaningful only while the frames live.
    // Comparing them before and after also shows that the same objects were reordered, not
    // replaced by copies.
    std::vector<const TXBitmap*> r;
    for (const auto& f : list)
        r.push_back(f.get());
    return r;
}

} // namespace

TEST(FrameList, SortIsCaseInsensitiveStableAndDropsTheSelection)
{
    struct Case {
        std::vector<std::string> names;
        std::vector<int> order; // the former indices, in their new order
        // Comparison goes character by character, not by numeric value: "a10" comes before "a9",
        // which gives the order 2, 1, 0, 3 in the first case.
        bool changed;
    } cases[] = {
        {{"b", "a9", "a10", "C"}, {2, 1, 0, 3}, true},
        {{"B", "a", "b", "A"}, {1, 3, 0, 2}, true}, // equal names keep their order
        {{"x_1", "X-1", "x1"}, {1, 2, 0}, true},
        {{"a", "B", "c"}, {0, 1, 2}, false},
        {{"z"}, {0}, false},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.names));
        FrameList list;
        for (const std::string& n : c.names)
            list.Insert(list.size(), TXBitmap::CreateNamed(n));
        list.SelectLines(0, 0, true);
        const std::vector<const TXBitmap*> before = Objects(list);
        MirrorView view(list);

        EXPECT_EQ(list.Sort(), c.changed);
        std::vector<const TXBitmap*> expected;
        for (int i : c.order)
            expected.push_back(before[size_t(i)]);
        EXPECT_EQ(Objects(list), expected);
        EXPECT_FALSE(list.AnySelected());
        // The selection goes even when the order was already right. In that case no reset is sent,
        // so the mirror can only learn of it through SelectionChanged.
        EXPECT_EQ(view.resets, c.changed ? 1 : 0);
        EXPECT_EQ(view.Notifications(), view.resets);
        EXPECT_EQ(view.lines, view.Read());
    }
}

TEST(FrameList, ReverseKeepsOnlyTheSelectionOfTheFormerLastFrame)
{
    const struct {
        const char* before;
        const char* after;
        bool changed;
    } cases[] = {
        {"abcde", "eDCBA", true}, {"ABCDe", "eDCBA", true}, {"aBCDE", "EDCBA", true},
        {"Ab", "bA", true},       {"a", "a", false},        {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        FrameList list;
        Fill(list, c.before);
        MirrorView view(list);
        // In "ABCDe" the last frame is selected and leads the result as "eDCBA"; in "aBCDE" the
        // selected frame is the first, and its selection is lost. A single frame is no change, so
        // "a" stays selected.
        EXPECT_EQ(list.Reverse(), c.changed);
        EXPECT_EQ(Lines(list), c.after);
        EXPECT_EQ(view.resets, c.changed ? 1 : 0);
        EXPECT_EQ(view.Notifications(), view.resets);
        EXPECT_EQ(view.lines, view.Read());
    }
}

TEST(FrameList, RotationsMoveOneBlockAndTheMovedFramesLoseTheirSelection)
{
    // Back takes frames from the front to the end, Forward from the end to the front. Steps wrap
    // by the frame count: 7 on five frames acts as 2, and so does INT32_MAX, as 2147483647 leaves
    // 2 when divided by 5. Zero, negative steps and whole multiples of five change nothing.
    const struct {
        bool back;
        int32_t steps;
        const char* after; // from "aBcDe"
    } cases[] = {
        {true, 1, "BcDeA"},         {false, 1, "EaBcD"},       {true, 2, "cDeAB"},
        {true, 7, "cDeAB"},         {true, 5, "aBcDe"},        {true, -3, "aBcDe"},
        {true, 0, "aBcDe"},         {false, 2, "DEaBc"},       {false, 7, "DEaBc"},
        {false, 10, "aBcDe"},       {false, -1, "aBcDe"},      {true, INT32_MIN, "aBcDe"},
        {false, INT32_MAX, "DEaBc"}, {true, 4, "eABCD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.back ? "back " : "forward ") << c.steps);
        FrameList list;
        Fill(list, "aBcDe");
        MirrorView view(list);
        const bool changed = c.back ? list.Back(c.steps) : list.Forward(c.steps);
        EXPECT_EQ(Lines(list), c.after);
        EXPECT_EQ(changed, std::string(c.after) != "aBcDe");
        EXPECT_EQ(view.moves, changed ? 1 : 0);
        EXPECT_EQ(view.Notifications(), view.moves);
        EXPECT_EQ(view.lines, view.Read());
    }
}

TEST(FrameList, RotationsDoNothingOnNoneOrOneFrame)
{
    for (const char* start : {"", "a", "A"}) {
        for (int32_t steps : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << '"' << start << "\" " << steps);
            FrameList list;
            Fill(list, start);
            MirrorView view(list);
            EXPECT_FALSE(list.Back(steps));
            EXPECT_FALSE(list.Forward(steps));
            EXPECT_EQ(Lines(list), start);
            // Selection reports are added here because a rotation without effect must not even
            // announce a selection change; for "a" the only frame stays selected.
            EXPECT_EQ(view.Notifications() + view.selections, 0);
        }
    }
}

TEST(FrameList, DeleteSelectedRemovesEverySelectedLine)
{
    const struct {
        const char* before;
        const char* after;
        int32_t removed;
    } cases[] = {
        {"AbCdE", "ACE", 2}, {"abCDe", "CD", 3}, {"aAbB", "AB", 2},
        {"abc", "", 3},      {"ABC", "ABC", 0},  {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        FrameList list;
        Fill(list, c.before);
        MirrorView view(list);
        EXPECT_EQ(list.DeleteSelected(), c.removed);
        EXPECT_EQ(Lines(list), c.after);
        // However many separate lines go, the view hears of one reset, and of nothing when no line
        // was selected.
        EXPECT_EQ(view.resets, c.removed > 0 ? 1 : 0);
        EXPECT_EQ(view.Notifications(), view.resets);
        EXPECT_EQ(view.lines, view.Read());
    }
}

TEST(FrameList, TakeSelectedCountsTheDropIndexWithoutTheTakenLines)
{
    // The result is the drop index less the selected lines above it. For "AbCdE" at 4, b and d
    // stand above, so 4 becomes 2; at 2 only b does, giving 1. An index of -1 means the end, which
    // is the count of unselected lines, here 3.
    const struct {
        const char* lines;
        int32_t dropIndex;
        int32_t expected;
        const char* taken;
    } cases[] = {
        {"AbCdE", 4, 2, "BD"}, {"AbCdE", 2, 1, "BD"}, {"AbCdE", 0, 0, "BD"}, {"AbCdE", -1, 3, "BD"},
        {"AbCDE", 4, 3, "B"},  {"ABCdE", 1, 1, "D"},  {"aBC", 0, 0, "A"},    {"abc", -1, 0, "ABC"},
        {"ABC", 1, 1, ""},     {"", -1, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " at " << c.dropIndex);
        FrameList list;
        Fill(list, c.lines);
        TSelected mover;
        // An entry left from earlier use must be gone afterwards, even when nothing is selected
        // and the expected result is empty.
        mover.Add("stale", nullptr);
        EXPECT_EQ(list.TakeSelected(c.dropIndex, mover), c.expected);
        std::string taken;
        for (size_t i = 0; i < mover.Count(); ++i) {
            taken += mover.GetName(i);
            EXPECT_EQ(mover.GetFrame(i)->Name, mover.GetName(i));
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(Lines(list), c.lines) << "taking changes nothing by itself";
    }
}

TEST(FrameList, DragMovesTheMarkerAndDropsTheSelectedFrames)
{
    const struct {
        const char* name;
        const char* start;
        std::vector<int32_t> over; // lines under the pointer, in turn
        const char* during;
        int32_t marker;
        int32_t release;
        const char* after;
        int32_t dropIndex;
    } cases[] = {
        {"B down onto D", "AbCDE", {2, 3, 4}, "AbCD_E", 4, 4, "ACDbE", 3},
        {"D up onto the marker above B", "ABCdE", {2, 1}, "A_BCdE", 1, 1, "AdBCE", 1},
        {"B and D below the last line", "AbCdE", {}, "AbCdE", -1, -1, "ACEbd", 3},
        {"the marker goes when the pointer leaves the lines", "AbCdE", {0, 7}, "AbCdE", -1, -1, "ACEbd", 3},
        {"selected lines take no marker", "AbCdE", {1, 3}, "AbCdE", -1, 3, "ACbdE", 2},
        {"down onto the marker before the last", "AbCDE", {4}, "AbCD_E", 4, 4, "ACDbE", 3},
        {"down onto the last line", "AbCDE", {4, 5}, "AbCDE_", 5, 5, "ACDEb", 4},
        {"down, then back up onto D", "AbCDE", {4, 3}, "AbC_DE", 3, 3, "ACbDE", 2},
        {"a release past the lines counts as none", "aBCDE", {}, "aBCDE", -1, 9, "BCDEa", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameList list;
        Fill(list, c.start);
        MirrorView view(list);
        for (int32_t line : c.over) {
            list.DragOver(line);
            // Checked after every step, since showing, moving and hiding the marker must each be
            // reported correctly, not just the final state.
            EXPECT_EQ(view.lines, view.Read());
        }
        EXPECT_EQ(Lines(list), c.during);
        EXPECT_EQ(list.DropMarker(), c.marker);
        const std::string during = Lines(list);
        // Taken after the drag's own notifications, so that only those sent by Drop are counted
        // below.
        const int before = view.Notifications();
        TSelected mover;
        const FrameList::DropResult r = list.Drop(c.release, mover);
        // The marker shows where the frames land: as many unselected frames
        // stand above it as above them after the drop.
        if (c.marker >= 0 && c.marker == c.release) {
            // For "AbCD_E" the upper case letters above the marker are A, C and D, so the count is
            // 3 and the frames must land at index 3. The lower case b is not counted because it is
            // itself moved.
            const auto above = std::count_if(during.begin(), during.begin() + c.marker,
                                             [](char line) { return std::isupper(static_cast<unsigned char>(line)); });
            EXPECT_EQ(above, r.DropIndex);
        }
        EXPECT_EQ(Lines(list), c.after);
        EXPECT_EQ(r.DropIndex, c.dropIndex);
        EXPECT_TRUE(r.Moved);
        EXPECT_EQ(list.DropMarker(), -1);
        EXPECT_EQ(view.Notifications() - before, 1) << "one reset for the whole drop";
        EXPECT_EQ(view.lines, view.Read());
    }
}

TEST(FrameList, ADropThatLeavesTheOrderMovesNothing)
{
    for (const char* start : {"AbCDE", "AbcDE", "ABCDE"}) {
        SCOPED_TRACE(start);
        FrameList list;
        Fill(list, start);
        MirrorView view(list);
        // Shows a marker first, so the drop must take it away again even though no frame moves.
        list.DragOver(3);
        TSelected mover;
        const FrameList::DropResult r = list.Drop(1, mover);
        EXPECT_FALSE(r.Moved);
        EXPECT_EQ(r.DropIndex, 1);
        EXPECT_EQ(Lines(list), start);
        // Since the order stays, no reset may be sent, yet the mirror must still match, so the
        // marker's removal has to be reported by other notifications.
        EXPECT_EQ(view.resets, 0);
        EXPECT_EQ(view.lines, view.Read());
    }
}

TEST(FrameList, FramesAddedDuringADragKeepTheMarkerBetweenTheSameFrames)
{
    FrameList list;
    Fill(list, "AbCDE");
    MirrorView view(list);
    list.DragOver(3);
    ASSERT_EQ(Lines(list), "AbC_DE");
    list.Insert(0, TXBitmap::CreateNamed("X"));
    list.Insert(4, TXBitmap::CreateNamed("Y"));
    EXPECT_EQ(Lines(list), "XAbC_YDE");
    EXPECT_EQ(list.DropMarker(), 4);
    // The size counts frames only; the list shows eight lines at this point because of the marker.
    EXPECT_EQ(list.size(), 7u);
    EXPECT_EQ(view.lines, view.Read());

    // Deleting during the drag ends the marker with the rest of the change.
    EXPECT_EQ(list.DeleteSelected(), 1);
    EXPECT_EQ(Lines(list), "XACYDE");
    EXPECT_EQ(view.lines, view.Read());
}

TEST(FrameList, SelectionFromTheViewSkipsTheMarkerAndReportsOnlyChanges)
{
    FrameList list;
    Fill(list, "ABCDE");
    MirrorView view(list);
    list.DragOver(2);
    list.SelectLines(1, 3, true);
    EXPECT_EQ(Lines(list), "Ab_cDE");
    EXPECT_EQ(view.selections, 1);
    list.SelectLines(1, 3, true);
    EXPECT_EQ(view.selections, 1);
    // A range beyond both ends is cut to the lines that exist. The DeselectAll that follows finds
    // nothing selected and must stay silent, so the count ends at 2.
    list.SelectLines(-5, 50, false);
    EXPECT_EQ(Lines(list), "AB_CDE");
    list.DeselectAll();
    EXPECT_EQ(view.selections, 2);
    EXPECT_EQ(view.lines, view.Read());

    EXPECT_EQ(list.FirstSelected(), -1);
    list.SelectLines(3, 4, true);
    EXPECT_EQ(list.FirstSelected(), 2) << "a frame index: the marker line does not count";
}

// A drag holds any number of frames, past what 16 bits can count.
TEST(FrameList, ADragOfSeventyThousandFrames)
{
    constexpr int32_t n = 70000;
    FrameList list;
    for (int32_t i = 0; i < n; ++i)
        list.Insert(list.size(), TXBitmap::CreateNamed("f"));
    const std::vector<const TXBitmap*> before = Objects(list);
    // Everything but the first frame is selected and dropped at index 0, so the block of 69999
    // passes the one unselected frame, which ends up last.
    list.SelectLines(1, n - 1, true);
    TSelected mover;
    const FrameList::DropResult r = list.Drop(0, mover);
    EXPECT_TRUE(r.Moved);
    EXPECT_EQ(r.DropIndex, 0);
    EXPECT_EQ(mover.Count(), size_t(n - 1));
    const std::vector<const TXBitmap*> after = Objects(list);
    EXPECT_EQ(after.front(), before[1]);
    EXPECT_EQ(after[size_t(n - 2)], before.back());
    EXPECT_EQ(after.back(), before.front());
    EXPECT_TRUE(list.LineSelected(n - 2));
    EXPECT_FALSE(list.LineSelected(n - 1));
}

namespace {

// A project whose frames are named by the letters of `lines`, lower case selected.
struct LetterDoc : TestDoc {
    explicit LetterDoc(const std::string& lines)
    {
        Fill(Frames, lines);
        // Fill works on the list alone, so the document's own count is set here to agree with it.
        FrameCount = int32_t(lines.size());
    }
};

} // namespace

TEST(FrameListEditing, OnlyChangesOfOrderOrFramesMarkTheProjectModified)
{
    const struct {
        const char* name;
        // Each operation returns whether it changed the frames or their order. Losing the
        // selection does not count, as in the sort of "AbC", and neither does switching the sorted
        // mode on when the frames are already in order.
        const char* lines;
        std::function<bool(ProjectDoc&)> op;
        bool changes;
    } cases[] = {
        {"sort", "CaB", [](ProjectDoc& d) { return d.SortFrames(); }, true},
        {"sort of a sorted list", "AbC", [](ProjectDoc& d) { return d.SortFrames(); }, false},
        {"sorted mode on", "CaB", [](ProjectDoc& d) { return d.SetSorted(true); }, true},
        {"sorted mode on, in order", "aBC", [](ProjectDoc& d) { return d.SetSorted(true); }, false},
        {"sorted mode off", "CaB", [](ProjectDoc& d) { return d.SetSorted(false); }, false},
        {"reverse", "AB", [](ProjectDoc& d) { return d.ReverseFrames(); }, true},
        {"reverse of one frame", "a", [](ProjectDoc& d) { return d.ReverseFrames(); }, false},
        {"back one", "ABCDE", [](ProjectDoc& d) { return d.RotateFrames(1, true); }, true},
        {"forward X by the count", "ABCDE", [](ProjectDoc& d) { return d.RotateFrames(5, false); }, false},
        {"back X by twice the count", "ABCDE", [](ProjectDoc& d) { return d.RotateFrames(10, true); }, false},
        {"back X by -3", "ABCDE", [](ProjectDoc& d) { return d.RotateFrames(-3, true); }, false},
        {"delete", "AbC", [](ProjectDoc& d) { return d.RemoveSelectedFrames() > 0; }, true},
        {"delete with nothing selected", "ABC", [](ProjectDoc& d) { return d.RemoveSelectedFrames() > 0; }, false},
        {"drag", "AbCDE", [](ProjectDoc& d) { return d.DropFrames(4); }, true},
        {"drag back onto itself", "AbCDE", [](ProjectDoc& d) { return d.DropFrames(1); }, false},
        {"clear selection", "AbC", [](ProjectDoc& d) {
             d.Frames.DeselectAll();
             return false;
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LetterDoc d(c.lines);
        EXPECT_EQ(c.op(d), c.changes);
        EXPECT_EQ(d.Modified, c.changes);
        EXPECT_EQ(d.FrameCount, int32_t(d.Frames.size()));
        EXPECT_EQ(d.Frames.DropMarker(), -1);

        // Runs the operation again on a document that is already modified, so that an operation
        // without effect can't reset the flag.
        LetterDoc modified(c.lines);
        modified.Modified = true;
        c.op(modified);
        EXPECT_TRUE(modified.Modified) << "nothing clears it";
    }
}

TEST(FrameListEditing, DeletingKeepsTheCountAndTheAnimationIndexInRange)
{
    const struct {
        const char* lines;
        // An index still within the remaining frames is kept, even if another frame now stands
        // there: in "AbC" index 1 stays and now means C. One past the end goes to 0, as in "ABcde"
        // at 4, where only two frames remain.
        int32_t index, expectedIndex;
    } cases[] = {
        {"ABcde", 4, 0}, {"ABcde", 1, 1}, {"abc", 2, 0}, {"AbC", 1, 1}, {"ABC", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " at " << c.index);
        LetterDoc d(c.lines);
        d.AnimationIndex = c.index;
        d.RemoveSelectedFrames();
        EXPECT_EQ(d.FrameCount, int32_t(d.Frames.size()));
        EXPECT_EQ(d.AnimationIndex, c.expectedIndex);
    }
}

TEST(FrameListEditing, SortEndsTheSortedModeSoLaterFramesGoToTheEnd)
{
    TestDoc d;
    d.Sorted = true;
    // With the mode on, each frame is put in its sorted place, so the list reads a, b, c whatever
    // the order of insertion.
    for (const char* name : {"c", "a", "b"})
        d.InsertFrame(TXBitmap::CreateNamed(name));
    d.FrameCount = 3;
    // Moves a to the end, giving b, c, a, so that the sort below has something to change.
    ASSERT_TRUE(d.RotateFrames(1, true));
    EXPECT_EQ(d.Frames[2]->Name, "a");
    EXPECT_TRUE(d.Sorted) << "rotating keeps the mode; only its lines are out of order";

    EXPECT_TRUE(d.SortFrames());
    EXPECT_FALSE(d.Sorted);
    // The name "0" would come first in sorted order; index 3 shows that it was appended because
    // the mode is off.
    EXPECT_EQ(d.InsertFrame(TXBitmap::CreateNamed("0")), 3);
    std::string names;
    for (const auto& f : d.Frames)
        names += f->Name;
    EXPECT_EQ(names, "abc0");
}

TEST(FrameListEditing, SortedModeOnPutsTheFramesInOrderAndKeepsThemSo)
{
    TestDoc d;
    for (const char* name : {"c", "a", "B"})
        d.InsertFrame(TXBitmap::CreateNamed(name));
    d.FrameCount = 3;
    d.RedrawSheet();
    // Noted after a first redraw, so that any recomposing done by SetSorted would raise the
    // counter above this value.
    const int composed = d.sheetChanges;
    EXPECT_TRUE(d.SetSorted(true));
    EXPECT_TRUE(d.Sorted);
    EXPECT_EQ(d.sheetChanges, composed) << "the sheet is the caller's to recompose";
    // Lands between B and c, since the order ignores case and the shorter "B" comes before "b1".
    d.InsertFrame(TXBitmap::CreateNamed("b1"));
    std::string names;
    for (const auto& f : d.Frames)
        names += f->Name;
    EXPECT_EQ(names, "aBb1c");

    // Leaves the list as B, b1, c, a, which is out of order while the mode is still on.
    ASSERT_TRUE(d.RotateFrames(1, true));
    EXPECT_FALSE(d.SetSorted(true)) << "already sorted: the user's rotation stays";
    EXPECT_EQ(d.Frames[3]->Name, "a");

    d.SetSorted(false);
    // With the mode off the frame is appended after the four present, though "0" would sort first.
    EXPECT_EQ(d.InsertFrame(TXBitmap::CreateNamed("0")), 4);
}
