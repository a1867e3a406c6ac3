#pragma once

#include <QString>
#include <cstdint>

#include "platform/Dialog.h"

struct SimSettings;

// A range of a setting, both bounds included.
struct Range {
    int low;
    int high;
};

// The lattice sizes the dialog accepts. Columns move by ColumnStep on the grid of the default
// 80, so the fewest it reaches is 52.
inline constexpr Range RowRange{40, 100};
inline constexpr Range ColumnRange{50, 140};
inline constexpr int ColumnStep = 4;
inline constexpr int FewestColumns = ColumnRange.low + (80 - ColumnRange.low) % ColumnStep;

// The options dialog, dialog 131: porosity, ion concentration, rows and columns, each shown in
// a read-only field and changed only by the spin button beside it, or by the Up and Down keys in
// the field or on the button. Up raises the value by one (columns by four), down lowers it; a
// step that would leave the range is dropped whole. A column count off the grid, as an image
// leaves it, steps to the next grid count above or below, so both ends stay reachable.
class COptionsDlg final : public CDialog {
  public:
    // Takes its values from settings, which it only reads.
    COptionsDlg(const SimSettings& settings, QWidget* parent);

    std::int32_t ionPercent;
    std::int32_t porosityPercent;
    QString ionText;
    QString porosityText;
    QString ionLabel;
    QString porosityLabel;
    std::int32_t columns;
    std::int32_t rows;

    // The spin buttons' handlers; delta is the proposed change of position, -1 for up.
    void OnDeltaposIons(int delta);
    void OnDeltaposPorosity(int delta);
    void OnDeltaposColumns(int delta);
    void OnDeltaposRows(int delta);

  protected:
    bool DoDataExchange(bool save) override;
};
