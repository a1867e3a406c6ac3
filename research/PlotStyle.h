#pragma once

// How --plot draws a run: its vertical scale and the quantity on its vertical axis.
struct PlotStyle {
    enum class Scale { Linear, Log };
    enum class Quantity { Diffusivity, Relative, Formation };
    Scale scale = Scale::Linear;
    Quantity quantity = Quantity::Diffusivity;
};
