#pragma once

#include <string>

#include "specimen/Specimen.h"

namespace specimen_test {

// The pore cells, "1" pore, each layer's top row first, "/" between rows and "|" between
// layers.
inline std::string Marks(const Specimen& s) {
    std::string marks;
    for (int layer = 1; layer <= s.Layers(); ++layer) {
        marks += layer > 1 ? "|" : "";
        for (int row = s.Rows(); row >= 1; --row) {
            for (int column = 1; column <= s.Width(); ++column) {
                marks += s.IsPore(row, column, layer) ? '1' : '0';
            }
            marks += row > 1 ? "/" : "";
        }
    }
    return marks;
}

}  // namespace specimen_test
