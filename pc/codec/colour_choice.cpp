#include "pc/codec/colour_choice.h"

#include <bit>
#include <cmath>

namespace pc::codec {
namespace {

constexpr int kColours = 16;
// A colour has at most 15 others to keep apart from, so one of its 16
// nearest is always free.
constexpr int kNearest = 16;
// Past this many steps the search keeps the best it has found; the screens'
// own colours settle in far fewer.
constexpr long kSearchSteps = 20000;

std::uint16_t Bit(int i) { return static_cast<std::uint16_t>(1u << i); }

// CIE L*a*b*: distances there follow how far apart colours look far better
// than distances in RGB, which take a dim grey for nearer red than grey.
struct Lab {
    float l, a, b;
};

float Linear(int v) {
    static const auto kTable = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[static_cast<std::size_t>(i)] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return kTable[static_cast<std::size_t>(v)];
}

Lab LabOf(std::uint32_t rgb) {
    const float r = Linear(rgb >> 16 & 0xFF), g = Linear(rgb >> 8 & 0xFF), b = Linear(rgb & 0xFF);
    auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    const float x = f((0.4124f * r + 0.3576f * g + 0.1805f * b) / 0.95047f);
    const float y = f(0.2126f * r + 0.7152f * g + 0.0722f * b);
    const float z = f((0.0193f * r + 0.1192f * g + 0.9505f * b) / 1.08883f);
    return {116.0f * y - 16.0f, 500.0f * (x - y), 200.0f * (y - z)};
}

// The squared distance in L*a*b*, in hundredths, lightness counting two
// thirds: a colour that cannot be matched then keeps its hue rather than its
// lightness, so a dark red fades in through reds, not greys, and a dim grey
// moved off black becomes a grey, not a red.
long Apart(const Lab& p, const Lab& q) {
    const float dl = (p.l - q.l) / 1.5f, da = p.a - q.a, db = p.b - q.b;
    return static_cast<long>(100.0f * (dl * dl + da * da + db * db));
}

// One look to choose for (the text colours that share it are one), and its nearest choices.
struct Look {
    std::uint32_t rgb = 0;
    std::uint16_t apart = 0;  // the other looks it meets
    std::uint32_t token[kNearest]{};
    long cost[kNearest]{};
    int choices = 0;
};

struct Search {
    Look* look = nullptr;
    int count = 0;
    int order[kColours]{};
    long floor[kColours + 1]{};  // the least the looks from order[d] on can add
    std::uint32_t pick[kColours]{}, best[kColours]{};
    long bestCost = 0;
    long steps = kSearchSteps;

    void From(int depth, std::uint16_t placed, long cost) {
        if (depth == count) {
            bestCost = cost;
            for (int i = 0; i < count; ++i) best[i] = pick[i];
            return;
        }
        if (--steps < 0) return;
        const int v = order[depth];
        const Look& l = look[v];
        for (int k = 0; k < l.choices; ++k) {
            const long total = cost + l.cost[k] + floor[depth + 1];
            if (total >= bestCost) break;  // the rest are farther still
            if (Clashes(l, placed, l.token[k])) continue;
            pick[v] = l.token[k];
            From(depth + 1, static_cast<std::uint16_t>(placed | Bit(v)), cost + l.cost[k]);
        }
    }

    bool Clashes(const Look& l, std::uint16_t placed, std::uint32_t token) const {
        for (int u = 0; u < count; ++u)
            if ((l.apart & placed & Bit(u)) != 0 && pick[u] == token) return true;
        return false;
    }
};

}  // namespace

long LooksApart(std::uint32_t a, std::uint32_t b) { return Apart(LabOf(a), LabOf(b)); }

Meetings MeetingsOf(const std::uint8_t* video) {
    constexpr int kColumns = 80, kRows = 25;
    Meetings meets{};
    // The text colours a cell shows: its background, its foreground, or both.
    auto Shows = [video](int row, int column) -> std::uint16_t {
        const int i = 2 * (row * kColumns + column);
        const std::uint8_t glyph = video[i], attribute = video[i + 1];
        const int fg = attribute & 15, bg = attribute >> 4 & 7;
        if (glyph == 0x00 || glyph == 0x20 || glyph == 0xFF) return Bit(bg);
        if (glyph == 0xDB) return Bit(fg);
        return static_cast<std::uint16_t>(Bit(fg) | Bit(bg));
    };
    auto Meet = [&meets](std::uint16_t a, std::uint16_t b) {  // a cell shows one or two colours
        for (unsigned m = a; m != 0; m &= m - 1) meets[static_cast<std::size_t>(std::countr_zero(m))] |= b;
        for (unsigned m = b; m != 0; m &= m - 1) meets[static_cast<std::size_t>(std::countr_zero(m))] |= a;
    };
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const std::uint16_t here = Shows(row, column);
            Meet(here, here);
            if (column + 1 < kColumns) Meet(here, Shows(row, column + 1));
            if (row + 1 < kRows) Meet(here, Shows(row + 1, column));
        }
    }
    for (int i = 0; i < kColours; ++i) meets[static_cast<std::size_t>(i)] &= static_cast<std::uint16_t>(~Bit(i));
    return meets;
}

std::array<std::uint32_t, 16> ChooseColours(const std::array<std::uint32_t, 16>& rgb, const Meetings& meets,
                                            const ColourChoices& choices) {
    // Text colours that look the same on the PC are one look: they may coincide.
    Look look[kColours];
    int lookOf[kColours];
    int count = 0;
    for (int i = 0; i < kColours; ++i) {
        int v = 0;
        while (v < count && look[v].rgb != rgb[static_cast<std::size_t>(i)]) ++v;
        if (v == count) look[count++].rgb = rgb[static_cast<std::size_t>(i)];
        lookOf[i] = v;
    }
    for (int i = 0; i < kColours; ++i) {
        for (int j = 0; j < kColours; ++j) {
            if ((meets[static_cast<std::size_t>(i)] & Bit(j)) != 0 && lookOf[i] != lookOf[j])
                look[lookOf[i]].apart |= Bit(lookOf[j]);
        }
    }
    // Each look's nearest choices, nearest first (kept sorted as they come).
    constexpr int kMostChoices = 256;
    Lab offered[kMostChoices];
    const int offers = choices.count < kMostChoices ? choices.count : kMostChoices;
    for (int c = 0; c < offers; ++c) offered[c] = LabOf(choices.rgb[c]);
    for (int v = 0; v < count; ++v) {
        Look& l = look[v];
        const Lab wanted = LabOf(l.rgb);
        for (int c = 0; c < offers; ++c) {
            const long d = Apart(wanted, offered[c]);
            if (l.choices == kNearest && d >= l.cost[kNearest - 1]) continue;
            int k = l.choices < kNearest ? l.choices++ : kNearest - 1;
            while (k > 0 && l.cost[k - 1] > d) {
                l.cost[k] = l.cost[k - 1];
                l.token[k] = l.token[k - 1];
                --k;
            }
            l.cost[k] = d;
            l.token[k] = choices.firstToken + static_cast<std::uint32_t>(c);
        }
    }

    Search s;
    s.look = look;
    s.count = count;
    // The most hemmed-in first: their choice narrows the rest the most.
    auto Degree = [&look](int v) { return std::popcount(look[v].apart); };
    for (int v = 0; v < count; ++v) {
        int k = v;
        while (k > 0 && Degree(s.order[k - 1]) < Degree(v)) {
            s.order[k] = s.order[k - 1];
            --k;
        }
        s.order[k] = v;
    }
    for (int d = count - 1; d >= 0; --d) s.floor[d] = s.floor[d + 1] + look[s.order[d]].cost[0];
    // A first answer taken greedily, which the search then betters.
    std::uint16_t placed = 0;
    for (int d = 0; d < count; ++d) {
        const int v = s.order[d];
        int k = 0;
        while (k + 1 < look[v].choices && s.Clashes(look[v], placed, look[v].token[k])) ++k;
        s.pick[v] = s.best[v] = look[v].token[k];
        s.bestCost += look[v].cost[k];
        placed = static_cast<std::uint16_t>(placed | Bit(v));
    }
    s.From(0, 0, 0);

    std::array<std::uint32_t, 16> token{};
    for (int i = 0; i < kColours; ++i) token[static_cast<std::size_t>(i)] = s.best[lookOf[i]];
    return token;
}

}  // namespace pc::codec
