#include "sheet/MaxRects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

namespace mozek {
namespace {

struct Box {
    int32_t X = 0, Y = 0, W = 0, H = 0;
    int32_t Right() const { return X + W; }
    int32_t Bottom() const { return Y + H; }
    bool Contains(const Box& b) const { return b.X >= X && b.Y >= Y && b.Right() <= Right() && b.Bottom() <= Bottom(); }
    bool Overlaps(const Box& b) const { return b.X < Right() && b.Right() > X && b.Y < Bottom() && b.Bottom() > Y; }
};

// Which free rectangle takes an item (always at its top left).
enum class Rule { ShortSide, LongSide, Area, TopLeft, Contact };

// The orders the items are tried in, each largest first.
enum class Order { Area, LongSide, Height, Width, Perimeter };

struct Way {
    Rule How;
    Order By;
};

// The length the spans [a0, a1) and [b0, b1) share.
int64_t Shared(int32_t a0, int32_t a1, int32_t b0, int32_t b1)
{
    return std::max<int64_t>(0, int64_t(std::min(a1, b1)) - std::max(a0, b0));
}

// One bin being filled: its free room as the largest free rectangles, none
// lying inside another, and what it holds.
class Bin {
public:
    // Free rectangles narrower than minW or lower than minH hold no item.
    void Reset(int32_t width, int32_t height, Rule how, int32_t minW, int32_t minH)
    {
        Width = width;
        Height = height;
        How = how;
        MinW = minW;
        MinH = minH;
        Free.assign(1, Box{0, 0, width, height});
        for (std::vector<Box>& by : Used)
            by.clear();
        Right = Bottom = 0;
    }

    // Where a w x h item goes by the rule; false when nothing holds it.
    bool Find(int32_t w, int32_t h, Box& at) const
    {
        bool found = false;
        int64_t best1 = 0, best2 = 0;
        for (const Box& f : Free) {
            if (w > f.W || h > f.H)
                continue;
            const int64_t dw = f.W - w, dh = f.H - h;
            int64_t s1 = 0, s2 = 0;
            switch (How) {
            case Rule::ShortSide:
                s1 = std::min(dw, dh);
                s2 = std::max(dw, dh);
                break;
            case Rule::LongSide:
                s1 = std::max(dw, dh);
                s2 = std::min(dw, dh);
                break;
            case Rule::Area:
                s1 = int64_t(f.W) * f.H - int64_t(w) * h;
                s2 = std::min(dw, dh);
                break;
            case Rule::TopLeft:
                s1 = int64_t(f.Y) + h;
                s2 = f.X;
                break;
            case Rule::Contact:
                s1 = -Contact(Box{f.X, f.Y, w, h});
                s2 = int64_t(f.Y) + h;
                break;
            }
            if (!found || s1 < best1 || (s1 == best1 && s2 < best2)) {
                found = true;
                best1 = s1;
                best2 = s2;
                at = Box{f.X, f.Y, w, h};
            }
        }
        return found;
    }

    void Place(const Box& p)
    {
        // Every free rectangle p covers part of gives way to what is left of
        // it on each side of p, but for slivers no item fits: dropping them
        // keeps the list short, which is most of the time taken.
        Fresh.clear();
        auto piece = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
            if (w >= MinW && h >= MinH)
                Fresh.push_back(Box{x, y, w, h});
        };
        Near.clear();
        size_t kept = 0;
        for (size_t i = 0; i < Free.size(); ++i) {
            const Box f = Free[i];
            if (!f.Overlaps(p)) {
                if (f.X <= p.Right() && f.Right() >= p.X && f.Y <= p.Bottom() && f.Bottom() >= p.Y)
                    Near.push_back(f);
                Free[kept++] = f;
                continue;
            }
            if (p.X > f.X)
                piece(f.X, f.Y, p.X - f.X, f.H);
            if (p.Right() < f.Right())
                piece(p.Right(), f.Y, f.Right() - p.Right(), f.H);
            if (p.Y > f.Y)
                piece(f.X, f.Y, f.W, p.Y - f.Y);
            if (p.Bottom() < f.Bottom())
                piece(f.X, p.Bottom(), f.W, f.Bottom() - p.Bottom());
        }
        Free.resize(kept);
        // Only the new pieces need pruning: an old rectangle inside a new one
        // would lie inside the one that piece was cut from, and none did. And
        // a piece reaches up to p, so an old one holding it has an edge on p's.
        for (size_t i = 0; i < Fresh.size(); ++i) {
            const Box& n = Fresh[i];
            bool inside = false;
            for (size_t j = 0; j < Near.size() && !inside; ++j)
                inside = Near[j].Contains(n);
            // Of equal pieces the first stays.
            for (size_t j = 0; j < Fresh.size() && !inside; ++j)
                inside = j != i && Fresh[j].Contains(n) && (j < i || !n.Contains(Fresh[j]));
            if (!inside)
                Free.push_back(n);
        }
        if (How == Rule::Contact)
            Add(p);
        Right = std::max(Right, p.Right());
        Bottom = std::max(Bottom, p.Bottom());
    }

    size_t FreeCount() const { return Free.size(); }

    // How far the items placed reach.
    int32_t Right = 0, Bottom = 0;

private:
    // The length of r's edges against the bin's edges and the items placed.
    int64_t Contact(const Box& r) const
    {
        int64_t c = 0;
        if (r.X == 0 || r.Right() == Width)
            c += r.H;
        if (r.Y == 0 || r.Bottom() == Height)
            c += r.W;
        for (const Box& u : Touching(Edge::Right, r.X))
            c += Shared(u.Y, u.Bottom(), r.Y, r.Bottom());
        for (const Box& u : Touching(Edge::Left, r.Right()))
            c += Shared(u.Y, u.Bottom(), r.Y, r.Bottom());
        for (const Box& u : Touching(Edge::Bottom, r.Y))
            c += Shared(u.X, u.Right(), r.X, r.Right());
        for (const Box& u : Touching(Edge::Top, r.Bottom()))
            c += Shared(u.X, u.Right(), r.X, r.Right());
        return c;
    }

    // The items placed, by each of their edges, so that those an edge
    // touches are found without going through them all.
    enum class Edge { Left, Right, Top, Bottom };
    static int32_t At(Edge e, const Box& b)
    {
        return e == Edge::Left ? b.X : e == Edge::Right ? b.Right() : e == Edge::Top ? b.Y : b.Bottom();
    }
    std::span<const Box> Touching(Edge e, int32_t at) const
    {
        const std::vector<Box>& by = Used[size_t(e)];
        auto first = std::partition_point(by.begin(), by.end(), [&](const Box& b) { return At(e, b) < at; });
        auto end = std::partition_point(first, by.end(), [&](const Box& b) { return At(e, b) == at; });
        return {first, end};
    }
    void Add(const Box& p)
    {
        for (Edge e : {Edge::Left, Edge::Right, Edge::Top, Edge::Bottom}) {
            std::vector<Box>& by = Used[size_t(e)];
            const int32_t at = At(e, p);
            by.insert(std::partition_point(by.begin(), by.end(), [&](const Box& b) { return At(e, b) <= at; }), p);
        }
    }

    int32_t Width = 0, Height = 0, MinW = 1, MinH = 1;
    Rule How = Rule::ShortSide;
    std::vector<Box> Free, Fresh, Near;
    std::array<std::vector<Box>, 4> Used;
};

// The ways to try, best first as measured on random frames of mixed sizes.
// Top left by height, which comes to rows of frames of about one height with
// the gaps under the lower ones filled, packs best of them alone, and fast,
// for it leaves few free rectangles: it is tried at the most widths. Contact
// point complements it best. The others are tried for few items only, where
// another way now and then does better.
constexpr std::array<Way, 25> AllWays{{
    {Rule::TopLeft, Order::Height}, {Rule::Contact, Order::Area}, {Rule::Contact, Order::Perimeter},
    {Rule::Contact, Order::LongSide}, {Rule::Contact, Order::Height}, {Rule::Contact, Order::Width},
    {Rule::LongSide, Order::Perimeter}, {Rule::ShortSide, Order::Perimeter}, {Rule::ShortSide, Order::Area},
    {Rule::ShortSide, Order::Height}, {Rule::ShortSide, Order::Width}, {Rule::Area, Order::Area},
    {Rule::ShortSide, Order::LongSide}, {Rule::LongSide, Order::LongSide}, {Rule::Area, Order::LongSide},
    {Rule::LongSide, Order::Area}, {Rule::Area, Order::Height}, {Rule::LongSide, Order::Height},
    {Rule::Area, Order::Perimeter}, {Rule::Area, Order::Width}, {Rule::LongSide, Order::Width},
    {Rule::TopLeft, Order::Area}, {Rule::TopLeft, Order::LongSide}, {Rule::TopLeft, Order::Perimeter},
    {Rule::TopLeft, Order::Width},
}};

// Bin widths to try, nearest first, as parts of the side of the square the
// items would fill at the fill expected (a little below what is usual, so
// that the first widths tried are rather too wide than too narrow).
constexpr std::array<double, 25> WidthParts{1.0,  0.98, 1.02, 0.96, 1.04, 0.94, 1.06, 0.92, 1.08,
                                            0.9,  1.1,  0.88, 1.12, 0.86, 1.14, 0.84, 1.16, 0.82,
                                            1.19, 0.8,  1.22, 0.78, 1.25, 0.75, 1.3};
constexpr double ExpectedFill = 0.93;

// The time of one packing grows with the items times the free rectangles,
// and more items pack well anyway: the more there are, the fewer ways are
// tried, and at fewer widths.
struct Effort {
    size_t Ways;
    // Widths tried the first way, and the others.
    size_t Widths, OtherWidths;
};

Effort EffortFor(size_t count)
{
    if (count <= 100)
        return {AllWays.size(), WidthParts.size(), WidthParts.size()};
    if (count <= 200)
        return {AllWays.size(), WidthParts.size(), 9};
    if (count <= 600)
        return {10, WidthParts.size(), 5};
    if (count <= 2000)
        return {4, WidthParts.size(), 3};
    if (count <= 5000)
        return {2, 17, 3};
    return {1, 9, 0};
}

// Items of some shapes (long and thin) leave many more free rectangles than
// others. So that they cannot take long, the search also stops trying more
// once it has looked at this many free rectangles: a count rather than a
// time, so that the result is the same on every machine.
constexpr int64_t WorkBudget = 100'000'000;
// The contact rule takes about this many times as long over each.
constexpr int64_t ContactCost = 8;

class Packer {
public:
    Packer(std::span<const PackItem> items, int32_t maxWidth, int32_t maxHeight, bool powerOfTwo)
        : Items(items), MaxW(maxWidth), MaxH(maxHeight), PowerOfTwo(powerOfTwo), At(items.size()),
          BestAt(items.size())
    {
    }

    PackResult Run()
    {
        PackResult result;
        result.Places.resize(Items.size());
        // The items still to place; those of no area take no room.
        std::vector<char> in(Items.size(), 0);
        size_t count = 0;
        int64_t area = 0;
        for (size_t i = 0; i < Items.size(); ++i)
            if (Items[i].Width > 0 && Items[i].Height > 0) {
                in[i] = 1;
                ++count;
                area += Area(int32_t(i));
            }
        if (count == 0) {
            if (!Items.empty())
                result.Bins.push_back({});
            return result;
        }
        const Effort effort = EffortFor(count);
        Ways = std::span(AllWays).first(effort.Ways);
        Widths = effort.Widths;
        OtherWidths = effort.OtherWidths;
        for (Order by : {Order::Area, Order::LongSide, Order::Height, Order::Width, Order::Perimeter})
            Sorted[size_t(by)] = SortedBy(by);

        bool last = area <= int64_t(MaxW) * MaxH && Smallest(in);
        while (!last) {
            Measure(in);
            // A full bin at a time, each way filling it as far as it goes; the
            // one placing the most area keeps it.
            int64_t mostArea = 0;
            for (size_t j = 0; j < Ways.size() && (j == 0 || Work <= WorkBudget); ++j) {
                const Way& way = Ways[j];
                int64_t placed = 0;
                // What is left fits one bin: made as small as it goes (which
                // cannot fail, this way having fitted it).
                last = Pack(in, way, MaxW, MaxH, false, &placed) && Smallest(in);
                if (last)
                    break;
                if (placed > mostArea) {
                    mostArea = placed;
                    KeepBest(in);
                }
            }
            if (last)
                break;
            if (mostArea == 0)
                throw std::logic_error("PackRects: no item fits an empty bin");
            Emit(in, result, true);
        }
        Emit(in, result, false);
        return result;
    }

private:
    // The best packing kept as the next bin; its items no longer in.
    void Emit(std::vector<char>& in, PackResult& result, bool placedOnly)
    {
        const int32_t bin = int32_t(result.Bins.size());
        result.Bins.push_back({BestW, BestH});
        for (size_t i = 0; i < Items.size(); ++i)
            if (in[i] && (!placedOnly || BestAt[i].W > 0)) {
                result.Places[i] = {bin, BestAt[i].X, BestAt[i].Y};
                in[i] = 0;
            }
    }

    int64_t Area(int32_t i) const { return int64_t(Items[size_t(i)].Width) * Items[size_t(i)].Height; }

    // The items of some area in the order, largest first; the earlier item
    // first among equals, so the result never depends on the sort.
    std::vector<int32_t> SortedBy(Order by) const
    {
        auto key = [&](int32_t i) -> std::pair<int64_t, int64_t> {
            const int64_t w = Items[size_t(i)].Width, h = Items[size_t(i)].Height;
            switch (by) {
            case Order::Area: return {w * h, std::max(w, h)};
            case Order::LongSide: return {std::max(w, h), std::min(w, h)};
            case Order::Height: return {h, w};
            case Order::Width: return {w, h};
            case Order::Perimeter: return {w + h, w * h};
            }
            return {};
        };
        std::vector<int32_t> order;
        for (size_t i = 0; i < Items.size(); ++i)
            if (Items[i].Width > 0 && Items[i].Height > 0)
                order.push_back(int32_t(i));
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key(a) > key(b); });
        return order;
    }

    // Packs the items in (those marked) into a w x h bin the way given, into
    // At. With all, gives up at the first item that finds no room; else leaves
    // it out (its At empty) and goes on. True when every item went in.
    bool Pack(const std::vector<char>& in, const Way& way, int32_t w, int32_t h, bool all, int64_t* placed = nullptr)
    {
        Trial.Reset(w, h, way.How, MinW, MinH);
        bool every = true;
        int64_t area = 0;
        for (int32_t i : Sorted[size_t(way.By)]) {
            if (!in[size_t(i)])
                continue;
            Work += (way.How == Rule::Contact ? ContactCost : 1) * (1 + int64_t(Trial.FreeCount()));
            Box& at = At[size_t(i)];
            if (!Trial.Find(Items[size_t(i)].Width, Items[size_t(i)].Height, at)) {
                at = Box{};
                every = false;
                if (all)
                    return false;
                continue;
            }
            Trial.Place(at);
            area += Area(i);
        }
        if (placed)
            *placed = area;
        return every;
    }

    void KeepBest(const std::vector<char>& in)
    {
        for (size_t i = 0; i < Items.size(); ++i)
            if (in[i])
                BestAt[i] = At[i];
        BestW = Trial.Right;
        BestH = Trial.Bottom;
    }

    // The size a bin is judged by.
    int64_t Judged(int32_t side) const { return PowerOfTwo ? CeilPow2(side) : side; }

    // Keeps the last packing when its bin is smaller than the best so far,
    // or as small and nearer to square.
    void Consider(const std::vector<char>& in)
    {
        const int64_t w = Judged(Trial.Right), h = Judged(Trial.Bottom);
        const int64_t area = w * h;
        if (Found) {
            const int64_t bw = Judged(BestW), bh = Judged(BestH);
            const int64_t bestArea = bw * bh;
            if (area > bestArea)
                return;
            if (area == bestArea && std::max(w, h) * std::min(bw, bh) >= std::max(bw, bh) * std::min(w, h))
                return;
        }
        Found = true;
        KeepBest(in);
    }

    // The area of the items in, the widest and the tallest; and the least
    // width and height of theirs, which a free rectangle needs to be of use.
    std::tuple<int64_t, int32_t, int32_t> Measure(const std::vector<char>& in)
    {
        int64_t area = 0;
        int32_t widest = 0, tallest = 0;
        MinW = MinH = INT32_MAX;
        for (size_t i = 0; i < Items.size(); ++i)
            if (in[i]) {
                area += Area(int32_t(i));
                widest = std::max(widest, Items[i].Width);
                tallest = std::max(tallest, Items[i].Height);
                MinW = std::min(MinW, Items[i].Width);
                MinH = std::min(MinH, Items[i].Height);
            }
        return {area, widest, tallest};
    }

    // The smallest bin found for the items in; false when they do not all
    // fit one bin of the largest size.
    bool Smallest(const std::vector<char>& in)
    {
        Found = false;
        const auto [area, widest, tallest] = Measure(in);
        if (PowerOfTwo)
            SearchPowerOfTwo(in, area, widest, tallest);
        else
            SearchSizes(in, area, widest, tallest);
        if (!Found)
            for (const Way& way : Ways)
                if (Pack(in, way, MaxW, MaxH, true)) {
                    Consider(in);
                    break;
                }
        return Found;
    }

    // For each width tried, the least height each way fits the items into,
    // by halving: fitting is not strictly monotonic in the height, but near
    // enough that a miss costs little.
    void SearchSizes(const std::vector<char>& in, int64_t area, int32_t widest, int32_t tallest)
    {
        const int64_t narrowest = std::max<int64_t>(widest, (area + MaxH - 1) / MaxH);
        if (narrowest > MaxW)
            return;
        const double side = std::sqrt(double(area) / ExpectedFill);
        std::vector<int32_t> widths;
        for (double part : WidthParts) {
            const double w = std::clamp(std::round(side * part), double(narrowest), double(MaxW));
            if (std::find(widths.begin(), widths.end(), int32_t(w)) == widths.end())
                widths.push_back(int32_t(w));
        }
        for (size_t k = 0; k < widths.size() && k < Widths; ++k)
            for (size_t j = 0; j < Ways.size() && (j == 0 || k < OtherWidths); ++j) {
                if (Found && Work > WorkBudget)
                    return;
                const int32_t w = widths[k];
                const Way& way = Ways[j];
                int32_t lo = int32_t(std::max<int64_t>(tallest, (area + w - 1) / w));
                int32_t hi = MaxH;
                if (Found)
                    hi = int32_t(std::min<int64_t>(hi, int64_t(BestW) * BestH / w));
                if (lo > hi || !Pack(in, way, w, hi, true))
                    continue;
                Consider(in);
                hi = Trial.Bottom;
                while (lo < hi) {
                    const int32_t mid = lo + (hi - lo) / 2;
                    if (Pack(in, way, w, mid, true)) {
                        Consider(in);
                        hi = Trial.Bottom;
                    } else {
                        lo = mid + 1;
                    }
                }
            }
    }

    // Sizes that are powers of two both ways, smallest first and then the
    // nearest to square; the first any way fits the items into.
    void SearchPowerOfTwo(const std::vector<char>& in, int64_t area, int32_t widest, int32_t tallest)
    {
        std::vector<std::pair<int64_t, int64_t>> sizes;
        for (int64_t w = CeilPow2(widest); w <= MaxW; w *= 2)
            for (int64_t h = CeilPow2(tallest); h <= MaxH; h *= 2)
                if (w * h >= area)
                    sizes.emplace_back(w, h);
        // The sides of a power of two are in a ratio of a power of two.
        auto ratio = [](const auto& s) { return std::max(s.first, s.second) / std::min(s.first, s.second); };
        std::stable_sort(sizes.begin(), sizes.end(), [&](const auto& a, const auto& b) {
            const int64_t areaA = a.first * a.second, areaB = b.first * b.second;
            return areaA != areaB ? areaA < areaB : ratio(a) < ratio(b);
        });
        for (const auto& [w, h] : sizes)
            for (size_t j = 0; j < Ways.size() && (j == 0 || Work <= WorkBudget); ++j)
                if (Pack(in, Ways[j], int32_t(w), int32_t(h), true)) {
                    Consider(in);
                    return;
                }
    }

    std::span<const PackItem> Items;
    int32_t MaxW, MaxH;
    bool PowerOfTwo;
    std::span<const Way> Ways;
    size_t Widths = 0, OtherWidths = 0;
    std::array<std::vector<int32_t>, 5> Sorted;
    // The packing under way.
    Bin Trial;
    // Where the last packing put each item, and the best one kept.
    std::vector<Box> At, BestAt;
    int32_t BestW = 0, BestH = 0, MinW = 1, MinH = 1;
    bool Found = false;
    int64_t Work = 0;
};

} // namespace

int64_t CeilPow2(int64_t v)
{
    int64_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

int32_t FloorPow2(int32_t v)
{
    int32_t p = 1;
    while (p <= v / 2)
        p <<= 1;
    return p;
}

PackResult PackRects(std::span<const PackItem> items, int32_t maxWidth, int32_t maxHeight, bool powerOfTwo)
{
    if (powerOfTwo) {
        maxWidth = maxWidth > 0 ? FloorPow2(maxWidth) : maxWidth;
        maxHeight = maxHeight > 0 ? FloorPow2(maxHeight) : maxHeight;
    }
    for (const PackItem& item : items) {
        if (item.Width < 0 || item.Height < 0)
            throw std::invalid_argument("PackRects: an item of a negative size");
        if (item.Width > 0 && item.Height > 0 && (item.Width > maxWidth || item.Height > maxHeight))
            throw std::invalid_argument("PackRects: an item of " + std::to_string(item.Width) + " x " +
                                        std::to_string(item.Height) + " is larger than the bin of " +
                                        std::to_string(maxWidth) + " x " + std::to_string(maxHeight));
    }
    return Packer(items, maxWidth, maxHeight, powerOfTwo).Run();
}

} // namespace mozek
