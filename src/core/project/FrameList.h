#pragma once
// The frame list of a project: the frames in sheet order, which of them are
// selected, and, while a drag runs, the blank marker line where they would land.
// It is the one copy of all three; the window's list control only shows it.
//
// Two kinds of index: a frame index counts frames only; a line index counts
// the lines the list shows, the marker line included. Outside a drag they agree.
#include "project/XBitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mozek {

// Case-insensitive, character by character: "a10" sorts before "a9". Only ASCII
// letters fold; other bytes (accented letters in UTF-8) compare by value.
bool NameLess(const std::string& a, const std::string& b);

// The frames a drop moves, in the order they stood; the frames stay the list's.
class TSelected {
public:
    void Add(const std::string& name, TXBitmap* frame);
    const std::string& GetName(size_t index) const { return Names[index]; }
    TXBitmap* GetFrame(size_t index) const { return Frames[index]; }
    void Clear();
    size_t Count() const { return Frames.size(); }

    std::vector<std::string> Names;
    std::vector<TXBitmap*> Frames;
};

// Told about every change of the lines, before and after it, so that a view
// can follow without a copy of its own.
class FrameListObserver {
public:
    virtual ~FrameListObserver() = default;
    // Every line may have changed: order, count and selection.
    virtual void LinesResetting() {}
    virtual void LinesReset() {}
    virtual void LinesInserting(int32_t first, int32_t last) { (void)first, (void)last; }
    virtual void LinesInserted() {}
    virtual void LinesRemoving(int32_t first, int32_t last) { (void)first, (void)last; }
    virtual void LinesRemoved() {}
    // Lines first..last move so that they start at line `to` of the result.
    virtual void LinesMoving(int32_t first, int32_t last, int32_t to) { (void)first, (void)last, (void)to; }
    virtual void LinesMoved() {}
    // The selection changed other than by a reset.
    virtual void SelectionChanged() {}
};

class FrameList {
public:
    FrameList() = default;
    FrameList(const FrameList&) = delete;
    FrameList& operator=(const FrameList&) = delete;

    void SetObserver(FrameListObserver* observer) { observer_ = observer; }

    // The frames, by frame index.
    size_t size() const { return frames_.size(); }
    TXBitmap* operator[](size_t index) const { return frames_[index].get(); }
    TXBitmap* front() const { return frames_.front().get(); }
    auto begin() const { return frames_.cbegin(); }
    auto end() const { return frames_.cend(); }

    // Puts a frame in, unselected, at a frame index; the marker line keeps its place.
    void Insert(size_t index, std::unique_ptr<TXBitmap> frame);

    // The lines, by line index.
    int32_t LineCount() const { return int32_t(frames_.size()) + (marker_ >= 0 ? 1 : 0); }
    // The line of the drag's marker, or -1 when there is none.
    int32_t DropMarker() const { return marker_; }
    // The frame shown on a line; none for the marker line.
    const TXBitmap* LineFrame(int32_t line) const;
    bool LineSelected(int32_t line) const;
    bool AnySelected() const;
    // The first selected frame from the top, or -1 when none is.
    int32_t FirstSelected() const;
    // The selection by frame index, which a drag's marker line does not shift.
    bool Selected(size_t index) const { return selected_[index] != 0; }
    // Selects or unselects lines first..last; the marker line is never selected.
    void SelectLines(int32_t first, int32_t last, bool on);
    void DeselectAll();

    // Sort, Reverse, the rotations and DeleteSelected also take the marker line
    // away when they change anything; only a drag puts it in.

    // Every frame in ascending name order, equal names keeping their order;
    // nothing selected afterwards. False when the order was already so.
    bool Sort();
    // The frames in reverse order. Every frame but the former last one is moved,
    // and moved frames lose their selection. False when fewer than two frames.
    bool Reverse();
    // Rotation by steps, reduced modulo the number of frames keeping its sign, so
    // a negative number does nothing. Back moves the first frames to the end,
    // forward the last frames to the front; the moved frames lose their
    // selection. False when no frame moved.
    bool Back(int32_t steps);
    bool Forward(int32_t steps);
    // Removes every selected frame's line and frees the frame, or hands it to
    // `removed` when given; returns how many.
    int32_t DeleteSelected(std::vector<std::unique_ptr<TXBitmap>>* removed = nullptr);
    // The list becomes `order` with `selected` (one entry per frame), without a
    // marker line. Frames of the list that `order` leaves out go to `spare`;
    // those it names come from the list or from `spare`. A frame that is in
    // neither is refused with nothing changed.
    void Replace(const std::vector<TXBitmap*>& order, const std::vector<uint8_t>& selected,
                 std::vector<std::unique_ptr<TXBitmap>>& spare);

    // The pointer of a drag over a line (-1: over none): the marker line comes,
    // goes or moves as the drag rules say.
    void DragOver(int32_t line);
    // Fills mover with the selected frames in list order and returns where they
    // go back in the list without them: at `dropIndex` less the selected lines
    // above it, or at the end when dropIndex is -1. Changes nothing in the list.
    int32_t TakeSelected(int32_t dropIndex, TSelected& mover) const;
    struct DropResult {
        int32_t DropIndex;
        bool Moved; // the order changed
    };
    // The release of a drag over `line` (found with the marker still in place;
    // -1: over none): the marker goes, the selected frames move to the drop index
    // in their order and are the only ones selected.
    DropResult Drop(int32_t line, TSelected& mover);

private:
    int32_t FrameOfLine(int32_t line) const { return marker_ >= 0 && line > marker_ ? line - 1 : line; }
    int32_t LineOfFrame(int32_t index) const { return marker_ >= 0 && index >= marker_ ? index + 1 : index; }
    // Moves frames first..first+count-1 to the other end of the list, unselected.
    void Rotate(int32_t first, int32_t count);
    void RemoveMarker();
    void Resetting();
    void Reset();

    std::vector<std::unique_ptr<TXBitmap>> frames_;
    std::vector<uint8_t> selected_;
    int32_t marker_ = -1;
    FrameListObserver* observer_ = nullptr;
};

} // namespace mozek
