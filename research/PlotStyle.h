#pragma once

#include <optional>

// How --plot draws a run: its vertical scale and the quantity on its vertical axis, each none
// unless asked for, the figure then drawing its own (the sweep plot: linear, D).
struct PlotStyle {
    enum class Scale { Linear, Log };
    enum class Quantity { Diffusivity, Relative, Formation };
    std::optional<Scale> scale;
    std::optional<Quantity> quantity;
};
