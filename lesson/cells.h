#pragma once

#include <array>
#include <cstddef>

// The lesson's memory cells, in the order the window, the record, the feed and the follower page
// show them. A cell added here needs its panel in the design (named as below, with its caption
// label "<panel>Caption") and a line in the step table that writes it; nothing else lists them.
namespace Cells
{
struct Cell {
    const char *name;  // the variable, as the program text and the feed name it
    const char *panel; // the design's panel for it
};

inline constexpr std::array<Cell, 3> All{{{"n", "z_n"}, {"a", "z_a"}, {"s", "z_s"}}};
inline constexpr std::size_t Count = All.size();

// Where each of the lesson's variables stands in the table.
enum Index : std::size_t { N = 0, A = 1, S = 2 };

// What a cell shows while its variable has no value yet.
inline constexpr const char *NoValue = "?!";
} // namespace Cells
