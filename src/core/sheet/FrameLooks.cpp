/*
 * Reads each frame once to shrink its source rectangle to the pixels that show and to digest what
 * is left, then maps repeated frames to the first one with the same pixels. LookAtFrames has to
 * run first, because RepeatsWithin works from its Sources and Digests. The digest only narrows the
 * candidates; a pixel comparison decides. Both go through one FrameSource, whose rows belong to
 * the frame loaded last, so a frame's rows are used or copied before the next Load.
 */
#include "sheet/FrameLooks.h"

#include <algorithm>
#include <tuple>

namespace mozek {

namespace {

bool Shows(uint32_t pixel)
{
    return (pixel >> 24) != 0;
}

// A 64-bit digest of the pixels of r: equal pixels give equal digests; the
// pixels themselves decide when two digests are equal.
uint64_t Digest(FrameSource& frames, const Rect& r)
{
    // The size goes into the starting value, so a 2 x 3 and a 3 x 2 part with the same run of
    // pixels start from different values.
    uint64_t h = 0xCBF29CE484222325ull ^ (uint64_t(uint32_t(r.width())) << 32 | uint32_t(r.height()));
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const uint32_t* row = frames.Row(y);
        for (int32_t x = r.Left; x < r.Right; ++x) {
            h ^= row[x];
            h *= 0x100000001B3ull;
            h ^= h >> 29;
        }
    }
    return h;
}

} // namespace

FrameLooks LookAtFrames(FrameSource& frames, std::vector<Rect> sources, bool trim, bool digests)
{
    FrameLooks looks;
    looks.Sources = std::move(sources);
    if (digests)
        looks.Digests.resize(looks.Sources.size());
    // With neither trimming nor digests asked for, no frame is loaded and the sources come back as
    // given.
    for (int32_t i = 0; i < frames.Count() && (trim || digests); ++i) {
        Rect& r = looks.Sources[size_t(i)];
        // An empty list tells the source that no frame is needed again in this pass, so it can
        // release pictures it kept.
        frames.Keep({});
        frames.Load(i);
        if (trim) {
            // The bounds start inside out, so left < right holds at the end only if some row had a
            // pixel that shows. In an 8 x 8 frame showing just (2, 3) and (5, 4), they end as left
            // 2, top 3, right 6, bottom 5.
            int32_t left = r.Right, right = r.Left, top = r.Bottom, bottom = r.Top;
            for (int32_t y = r.Top; y < r.Bottom; ++y) {
                const uint32_t* row = frames.Row(y);
                int32_t x0 = r.Left;
                while (x0 < r.Right && !Shows(row[x0]))
                    ++x0;
                if (x0 == r.Right)
                    continue;
                int32_t x1 = r.Right;
                // This needs no bound of its own: the pixel at x0 shows, so the scan stops at x0 +
                // 1 at the latest.
                while (!Shows(row[x1 - 1]))
                    --x1;
                left = std::min(left, x0);
                right = std::max(right, x1);
                top = std::min(top, y);
                bottom = y + 1;
            }
            // r refers into looks.Sources, so the digest below covers the trimmed part, and frames
            // that differ only in their clear borders can still match.
            r = left < right ? Rect{left, top, right, bottom} : Rect{r.Left, r.Top, r.Left + 1, r.Top + 1};
        }
        if (digests)
            looks.Digests[size_t(i)] = Digest(frames, r);
    }
    return looks;
}

std::vector<int32_t> RepeatsWithin(FrameSource& frames, const FrameLooks& looks, int32_t first, int32_t end)
{
    std::vector<int32_t> repeats;
    repeats.reserve(size_t(std::max(end - first, 0)));
    // Frames of one size and digest share a group; a group lists the frames
    // kept so far in it (usually one), linked through next. Flat arrays, so
    // that a quarter of a million frames costs a few bytes each.
    const size_t count = size_t(std::max(end - first, 0));
    // Both are indexed by frame number less first; -1 in next ends a chain.
    std::vector<int32_t> group(count), next(count, -1);
    std::vector<int32_t> head, tail;
    if (!looks.Digests.empty()) {
        const auto key = [&](int32_t i) {
            const Rect& r = looks.Sources[size_t(i)];
            return std::tuple<int64_t, int64_t, uint64_t>(r.width(), r.height(), looks.Digests[size_t(i)]);
        };
        std::vector<int32_t> order(count);
        for (size_t k = 0; k < count; ++k)
            order[k] = first + int32_t(k);
        // Sorting only brings equal keys together to number the groups. Order inside a group does
        // not matter here, as the chains are filled in frame order further down.
        std::ranges::sort(order, [&](int32_t a, int32_t b) { return key(a) < key(b); });
        for (size_t k = 0; k < count; ++k) {
            if (k == 0 || key(order[k]) != key(order[k - 1]))
                head.push_back(-1);
            group[size_t(order[k] - first)] = int32_t(head.size()) - 1;
        }
        tail.assign(head.size(), -1);
    }
    // The pixels of the frame compared with last, so that a frame repeated
    // many times is read once for them all.
    int32_t held = -1;
    std::vector<uint32_t> heldPixels;
    // Both frames come from one group, so they have the same size and b's width also steps through
    // a's pixels. The copy of a is needed because loading b takes a's rows away.
    const auto same = [&](int32_t a, int32_t b) {
        const Rect& ra = looks.Sources[size_t(a)];
        const Rect& rb = looks.Sources[size_t(b)];
        if (held != a) {
            frames.Load(a);
            heldPixels.clear();
            for (int32_t y = ra.Top; y < ra.Bottom; ++y)
                heldPixels.insert(heldPixels.end(), frames.Row(y) + ra.Left, frames.Row(y) + ra.Right);
            held = a;
        }
        frames.Load(b);
        const size_t w = size_t(rb.width());
        for (int32_t y = 0; y < rb.height(); ++y)
            if (!std::equal(heldPixels.begin() + ptrdiff_t(size_t(y) * w),
                            heldPixels.begin() + ptrdiff_t(size_t(y + 1) * w), frames.Row(rb.Top + y) + rb.Left))
                return false;
        return true;
    };
    // Going upwards means a match is always an earlier frame. Only frames without a match join a
    // chain, so its members all differ: if frame 6 equals frame 4 but not 5, frames 4, 5, 6 give
    // 4, 5, 4.
    for (int32_t i = first; i < end; ++i) {
        if (looks.Digests.empty()) {
            repeats.push_back(i);
            continue;
        }
        const size_t g = size_t(group[size_t(i - first)]);
        int32_t found = head[g];
        while (found >= 0 && !same(found, i))
            found = next[size_t(found - first)];
        if (found >= 0) {
            repeats.push_back(found);
        } else {
            (tail[g] < 0 ? head[g] : next[size_t(tail[g] - first)]) = i;
            tail[g] = i;
            repeats.push_back(i);
        }
    }
    return repeats;
}

} // namespace mozek
