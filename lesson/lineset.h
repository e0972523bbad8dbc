/*
 * Keeps one bit per line number, so sets compare equal whatever the order or repeats of insertion.
 */
#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>

// A set of code line numbers from 0 to 255; numbers outside that range are never members.
class LineSet
{
public:
    LineSet() = default;
    LineSet(std::initializer_list<int> lines)
    {
        for (int line : lines)
            if (line >= 0 && line < int(Bits.size()))
                Bits.set(std::size_t(line));
    }
    bool contains(int line) const
    {
        // The range check must come first: -1 would become a huge size_t, for which test() throws
        // std::out_of_range.
        return line >= 0 && line < int(Bits.size()) && Bits.test(std::size_t(line));
    }
    void insert(int line)
    {
        if (line >= 0 && line < int(Bits.size()))
            Bits.set(std::size_t(line));
    }
    bool operator==(const LineSet &other) const { return Bits == other.Bits; }
    bool operator!=(const LineSet &other) const { return Bits != other.Bits; }

private:
    // The bounds checks above take their upper limit from this size.
    std::bitset<256> Bits;
};
