/*
 * Keeps two vectors in step by index, the owned frames and their selection flags, and lays the
 * marker line of a drag over them as a single number. Code that takes a line first maps it past
 * the marker, while code that reorders works on frame indices with the marker gone. Changes to the
 * lines are bracketed by a call to the observer before and one after, and allocation is done ahead
 * of the first call where possible. A drag runs through DragOver repeatedly and ends in Drop,
 * which relies on TakeSelected for the index to insert at.
 */
#include "project/FrameList.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace mozek {

bool NameLess(const std::string& a, const std::string& b)
{
    // A name that is a prefix of the other sorts first. The cast is needed because tolower is
    // undefined for negative char values, which UTF-8 bytes can be.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

void TSelected::Add(const std::string& name, TXBitmap* frame)
{
    Names.push_back(name);
    Frames.push_back(frame);
}

void TSelected::Clear()
{
    Names.clear();
    Frames.clear();
}

namespace {
// Room for one more element, allocated before a view is told that a line comes:
// a failure then leaves both as they were.
template <class V>
void MakeRoom(V& v)
{
    // Doubling keeps repeated inserts cheap, and the 8 gives an empty vector its first room.
    if (v.size() == v.capacity())
        v.reserve(v.size() * 2 + 8);
}
} // namespace

void FrameList::Insert(size_t index, std::unique_ptr<TXBitmap> frame)
{
    MakeRoom(frames_);
    MakeRoom(selected_);
    const int32_t line = LineOfFrame(int32_t(index));
    if (observer_)
        observer_->LinesInserting(line, line);
    frames_.insert(frames_.begin() + std::ptrdiff_t(index), std::move(frame));
    selected_.insert(selected_.begin() + std::ptrdiff_t(index), 0);
    if (marker_ >= 0 && line <= marker_)
        ++marker_;
    if (observer_)
        observer_->LinesInserted();
}

const TXBitmap* FrameList::LineFrame(int32_t line) const
{
    // Without a marker marker_ is -1, so line -1 also yields null. Other lines must be below
    // LineCount(), as nothing checks them here.
    return line == marker_ ? nullptr : frames_[size_t(FrameOfLine(line))].get();
}

bool FrameList::LineSelected(int32_t line) const
{
    return line != marker_ && selected_[size_t(FrameOfLine(line))] != 0;
}

bool FrameList::AnySelected() const
{
    // Searching for exactly 1 works because each write to selected_ stores 0 or 1; another nonzero
    // value would be missed here and in the counts.
    return std::find(selected_.begin(), selected_.end(), 1) != selected_.end();
}

int32_t FrameList::FirstSelected() const
{
    const auto it = std::find(selected_.begin(), selected_.end(), 1);
    return it == selected_.end() ? -1 : int32_t(it - selected_.begin());
}

void FrameList::SelectLines(int32_t first, int32_t last, bool on)
{
    // Out-of-range ends are cut off, and an empty list gives last = -1, so the loop does not run.
    // The observer hears once per call, and only if some flag really flipped.
    first = std::max(first, 0);
    last = std::min(last, LineCount() - 1);
    bool changed = false;
    for (int32_t line = first; line <= last; ++line) {
        if (line == marker_)
            continue;
        uint8_t& s = selected_[size_t(FrameOfLine(line))];
        changed = changed || s != uint8_t(on);
        s = uint8_t(on);
    }
    if (changed && observer_)
        observer_->SelectionChanged();
}

void FrameList::DeselectAll()
{
    if (!AnySelected())
        return;
    std::fill(selected_.begin(), selected_.end(), 0);
    if (observer_)
        observer_->SelectionChanged();
}

void FrameList::Resetting()
{
    if (observer_)
        observer_->LinesResetting();
}

void FrameList::Reset()
{
    if (observer_)
        observer_->LinesReset();
}

void FrameList::RemoveMarker()
{
    if (marker_ < 0)
        return;
    if (observer_)
        observer_->LinesRemoving(marker_, marker_);
    // Cleared between the two calls, so LineCount() still includes the marker line during
    // LinesRemoving and no longer does in LinesRemoved.
    marker_ = -1;
    if (observer_)
        observer_->LinesRemoved();
}

bool FrameList::Sort()
{
    auto nameLess = [](const auto& a, const auto& b) { return NameLess(a->Name, b->Name); };
    // An already sorted list skips the reset, so the view gets at most a selection change and a
    // marker stays where it is.
    if (std::is_sorted(frames_.begin(), frames_.end(), nameLess)) {
        DeselectAll();
        return false;
    }
    Resetting();
    marker_ = -1;
    std::stable_sort(frames_.begin(), frames_.end(), nameLess);
    std::fill(selected_.begin(), selected_.end(), 0);
    Reset();
    return true;
}

bool FrameList::Reverse()
{
    if (frames_.size() < 2)
        return false;
    Resetting();
    marker_ = -1;
    // Read before the flags are wiped: the former last frame ends up at index 0 and takes its flag
    // along.
    const uint8_t lastSelected = selected_.back();
    std::reverse(frames_.begin(), frames_.end());
    std::fill(selected_.begin(), selected_.end(), 0);
    selected_.front() = lastSelected;
    Reset();
    return true;
}

// Expects a block at one end of the list, with count between 1 and n - 1. Of 5 frames, Back(2)
// gives first 0, to 3 and the order 2 3 4 0 1; Forward(2) gives first 3, to 0 and the order 3 4 0
// 1 2.
void FrameList::Rotate(int32_t first, int32_t count)
{
    // Must come first: the observer is given line numbers below, and these equal frame indices
    // only without a marker.
    RemoveMarker();
    const int32_t n = int32_t(frames_.size());
    const int32_t to = first == 0 ? n - count : 0;
    if (observer_)
        observer_->LinesMoving(first, first + count - 1, to);
    const auto middle = frames_.begin() + (first == 0 ? count : first);
    std::rotate(frames_.begin(), middle, frames_.end());
    std::rotate(selected_.begin(), selected_.begin() + (middle - frames_.begin()), selected_.end());
    const auto moved = selected_.begin() + to;
    const bool lostSelection = std::find(moved, moved + count, 1) != moved + count;
    std::fill(moved, moved + count, 0);
    if (observer_) {
        observer_->LinesMoved();
        if (lostSelection)
            observer_->SelectionChanged();
    }
}

namespace {
// Steps reduced modulo the count, keeping their sign; 0 when nothing moves.
int32_t Reduce(int32_t steps, size_t count)
{
    // Also keeps the modulo below from dividing by zero on an empty list.
    if (count < 2)
        return 0;
    // With 5 frames, 7 steps become 2, while 10 and -1 both become 0.
    return std::max(steps % int32_t(count), 0);
}
} // namespace

bool FrameList::Back(int32_t steps)
{
    const int32_t n = Reduce(steps, frames_.size());
    if (n == 0)
        return false;
    Rotate(0, n);
    return true;
}

bool FrameList::Forward(int32_t steps)
{
    const int32_t n = Reduce(steps, frames_.size());
    if (n == 0)
        return false;
    Rotate(int32_t(frames_.size()) - n, n);
    return true;
}

int32_t FrameList::DeleteSelected(std::vector<std::unique_ptr<TXBitmap>>* removed)
{
    const auto count = std::count(selected_.begin(), selected_.end(), 1);
    if (count == 0)
        return 0;
    // Reserved before the reset is announced, so that handing frames over in the loop cannot fail
    // halfway.
    if (removed)
        removed->reserve(removed->size() + size_t(count));
    Resetting();
    marker_ = -1;
    size_t kept = 0;
    // Closes the gaps in place: with only frame 1 of 4 selected, 2 moves to 1, 3 moves to 2 and
    // the size becomes 3. Without `removed`, a selected frame is freed when a later one is moved
    // over it or when resize cuts the tail.
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (selected_[i]) {
            if (removed)
                removed->push_back(std::move(frames_[i]));
            continue;
        }
        frames_[kept] = std::move(frames_[i]);
        selected_[kept] = 0;
        ++kept;
    }
    frames_.resize(kept);
    selected_.resize(kept);
    Reset();
    return int32_t(count);
}

void FrameList::Replace(const std::vector<TXBitmap*>& order, const std::vector<uint8_t>& selected,
                        std::vector<std::unique_ptr<TXBitmap>>& spare)
{
    // Everything that can fail comes first: after it, every frame is held by
    // exactly one owner at each moment.
    std::vector<std::unique_ptr<TXBitmap>> all;
    all.reserve(frames_.size() + spare.size());
    std::vector<TXBitmap*> known;
    known.reserve(frames_.size() + spare.size());
    for (const auto* owners : {&frames_, &spare})
        for (const auto& f : *owners)
            known.push_back(f.get());
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise.
    std::sort(known.begin(), known.end(), std::less<TXBitmap*>());
    std::vector<TXBitmap*> wanted(order);
    std::sort(wanted.begin(), wanted.end(), std::less<TXBitmap*>());
    // Sorting puts duplicates side by side. A frame named twice is refused too, since its single
    // owner could be moved out only once.
    for (size_t i = 0; i < wanted.size(); ++i)
        if ((i > 0 && wanted[i] == wanted[i - 1]) ||
            !std::binary_search(known.begin(), known.end(), wanted[i], std::less<TXBitmap*>()))
            throw std::logic_error("a frame to put back is no longer there");
    std::vector<std::unique_ptr<TXBitmap>> frames;
    frames.reserve(order.size());
    std::vector<uint8_t> selection(order.size(), 0);
    // Missing flags count as unselected and surplus ones are ignored.
    for (size_t i = 0; i < order.size() && i < selected.size(); ++i)
        selection[i] = selected[i] ? 1 : 0;
    spare.reserve(known.size());

    Resetting();
    for (auto* owners : {&frames_, &spare})
        for (auto& f : *owners)
            all.push_back(std::move(f));
    frames_.clear();
    spare.clear();
    // In the order of `known`, which stays sorted as frames are moved out of `all`.
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return std::less<TXBitmap*>()(a.get(), b.get()); });
    for (TXBitmap* f : order) {
        // The position in `known` is also the position in `all`, because both hold the same
        // pointers in the same order. `known` is searched since entries of `all` turn null as they
        // are taken.
        const auto at = std::lower_bound(known.begin(), known.end(), f, std::less<TXBitmap*>()) - known.begin();
        frames.push_back(std::move(all[size_t(at)]));
    }
    // What is still non-null was not named by `order`. It reaches spare in address order, so
    // spare's earlier order is lost.
    for (auto& f : all)
        if (f)
            spare.push_back(std::move(f));
    frames_ = std::move(frames);
    selected_ = std::move(selection);
    marker_ = -1;
    Reset();
}

void FrameList::DragOver(int32_t line)
{
    if (line < 0 || line >= LineCount()) {
        RemoveMarker();
        return;
    }
    // Over a selected line the marker stays where it was, or stays absent.
    if (line == marker_ || LineSelected(line))
        return;
    if (marker_ < 0) {
        if (observer_)
            observer_->LinesInserting(line, line);
        marker_ = line;
        if (observer_)
            observer_->LinesInserted();
        return;
    }
    // A release over `line` puts the frames in front of frame index `line`, so the
    // marker takes that line, coming from above or below, and the pointer rests on it.
    if (observer_)
        observer_->LinesMoving(marker_, marker_, line);
    marker_ = line;
    if (observer_)
        observer_->LinesMoved();
}

int32_t FrameList::TakeSelected(int32_t dropIndex, TSelected& mover) const
{
    mover.Clear();
    int64_t drop = dropIndex;
    int64_t taken = 0;
    for (size_t i = 0; i < frames_.size(); ++i) {
        if (!selected_[i])
            continue;
        mover.Add(frames_[i]->Name, frames_[i].get());
        // Where this line stands once the lines above it were taken out.
        if (int64_t(i) - taken < drop)
            --drop;
        ++taken;
    }
    // The loop never lowers a drop of -1, as i - taken is at least 0.
    if (dropIndex == -1)
        drop = int64_t(frames_.size()) - taken;
    return int32_t(drop);
}

FrameList::DropResult FrameList::Drop(int32_t line, TSelected& mover)
{
    if (line < 0 || line >= LineCount())
        line = -1;
    // The marker goes first; the line found with it in place is used as it is.
    const size_t n = frames_.size();
    const int32_t drop = TakeSelected(line, mover);
    const size_t count = mover.Count();

    // In place already: the selected frames stand together at the drop index.
    bool moved = false;
    // k counts the selected frames seen so far. With 1 and 2 selected and a release at 2, drop is
    // 1 and both already stand at 1 and 2, so nothing moves. An empty selection ends the same way.
    for (size_t i = 0, k = 0; i < n && !moved; ++i)
        if (selected_[i])
            moved = i != size_t(drop) + k++;
    if (!moved) {
        RemoveMarker();
        return {drop, false};
    }

    std::vector<std::unique_ptr<TXBitmap>> order, moving;
    // Room for all n frames, so inserting the moved ones later does not allocate once the frames
    // have left frames_.
    order.reserve(n);
    moving.reserve(count);
    Resetting();
    marker_ = -1;
    // Only the owners change hands, so the raw pointers collected in mover stay valid.
    for (size_t i = 0; i < n; ++i)
        (selected_[i] ? moving : order).push_back(std::move(frames_[i]));
    order.insert(order.begin() + drop, std::make_move_iterator(moving.begin()), std::make_move_iterator(moving.end()));
    frames_ = std::move(order);
    std::fill(selected_.begin(), selected_.end(), 0);
    // The moved frames now form one block starting at drop, whatever gaps lay between them before.
    std::fill(selected_.begin() + drop, selected_.begin() + drop + std::ptrdiff_t(count), 1);
    Reset();
    return {drop, true};
}

} // namespace mozek
