#include "cli/table.h"

#include <algorithm>

namespace tq::cli {

namespace {

bool Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

/// The first n characters of text, or its last n with keepEnd.
std::string Characters(const std::string& text, std::size_t n, bool keepEnd) {
    if (!keepEnd) {
        std::size_t end = 0;
        for (std::size_t seen = 0; end < text.size(); ++end) {
            if (!Continuation(text[end]) && seen++ == n) break;
        }
        return text.substr(0, end);
    }
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < n;) {
        --start;
        if (!Continuation(text[start])) ++seen;
    }
    return text.substr(start);
}

/// text in exactly width characters: padded, or shortened with "~" marking what went.
std::string FitCell(const std::string& text, std::size_t width, bool keepEnd, bool last) {
    const std::size_t shown = ShownWidth(text);
    if (shown <= width) return last ? text : text + std::string(width - shown, ' ');
    if (width == 0) return {};
    return keepEnd ? "~" + Characters(text, width - 1, true)
                   : Characters(text, width - 1, false) + "~";
}

}  // namespace

std::size_t ShownWidth(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !Continuation(c); }));
}

std::string FitTable(const std::vector<TableColumn>& columns,
                     const std::vector<std::vector<std::string>>& rows, int width) {
    const std::size_t n = columns.size();
    std::vector<std::size_t> natural(n);
    for (std::size_t i = 0; i < n; ++i) {
        natural[i] = ShownWidth(columns[i].title);
        for (const auto& row : rows)
            if (i < row.size()) natural[i] = std::max(natural[i], ShownWidth(row[i]));
    }
    std::vector<bool> shown(n, true);
    std::vector<std::size_t> widths = natural;
    auto total = [&] {
        std::size_t sum = 0, count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!shown[i]) continue;
            sum += widths[i];
            ++count;
        }
        return sum + (count > 0 ? 2 * (count - 1) : 0);
    };
    const auto limit = static_cast<std::size_t>(std::max(width, 0));
    // Shortens the widest shown column above its floor, one character at a time, until the
    // table fits or no column may give more.
    auto shorten = [&](auto floor) {
        widths = natural;
        while (total() > limit) {
            std::size_t widest = n;
            for (std::size_t i = 0; i < n; ++i) {
                if (!shown[i] || columns[i].minWidth == 0 || widths[i] <= floor(i)) continue;
                if (widest == n || widths[i] > widths[widest]) widest = i;
            }
            if (widest == n) return false;
            --widths[widest];
        }
        return true;
    };
    // A cell loses at most a quarter of itself before a column that matters less is left
    // out; with nothing more to leave out, the cells shorten down to their columns' least.
    auto slightly = [&](std::size_t i) {
        return std::max(columns[i].minWidth, natural[i] - natural[i] / 4);
    };
    auto fully = [&](std::size_t i) { return columns[i].minWidth; };
    while (width > 0 && !shorten(slightly)) {
        std::size_t drop = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (shown[i] && columns[i].dropOrder > 0 &&
                (drop == n || columns[i].dropOrder > columns[drop].dropOrder))
                drop = i;
        }
        if (drop == n) {
            shorten(fully);  // what still does not fit is cut at the width below
            break;
        }
        shown[drop] = false;
    }

    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i)
        if (shown[i]) order.push_back(i);
    auto line = [&](auto cell) {
        std::string text;
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t i = order[k];
            if (k > 0) text += "  ";
            text += FitCell(cell(i), widths[i], columns[i].keepEnd, k + 1 == order.size());
        }
        if (width > 0 && ShownWidth(text) > limit) text = Characters(text, limit, false);
        return text + "\n";
    };
    std::string out = line([&](std::size_t i) { return columns[i].title; });
    for (const auto& row : rows)
        out += line([&](std::size_t i) { return i < row.size() ? row[i] : std::string(); });
    return out;
}

}  // namespace tq::cli
