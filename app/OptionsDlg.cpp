#include "app/OptionsDlg.h"

#include <mutex>

#include "core/SimSettings.h"
#include "platform/MessageBox.h"
#include "platform/SpinButton.h"
#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"
#include "run/QuellaneView.h"
#include "run/RunState.h"
#include "run/SimThread.h"
#include "specimen/Specimen.h"

namespace {

constexpr int PercentTextLimit = 5;  // "100 %"

constexpr Range IonRange{1, 100};
constexpr Range PorosityRange{0, 100};

// "40 %": the value, a space and the percent sign.
QString PercentText(int value) {
    return QString::number(value) + QStringLiteral(" %");
}

// Moves field by change when the result stays within range; answers whether it moved.
bool StepWithin(std::int32_t& field, int change, Range range) {
    const int moved = field + change;
    if (moved < range.low || moved > range.high) {
        return false;
    }
    field = moved;
    return true;
}

// The column count steps grid steps (up when positive) from columns on the grid of
// FewestColumns: from a count between two grid counts, the first step goes to the one in its
// direction.
int ColumnsAfterSteps(int columns, int steps) {
    const int offset = ((columns - FewestColumns) % ColumnStep + ColumnStep) % ColumnStep;
    const int gridBelow = columns - offset;
    const int start = steps > 0 || offset == 0 ? gridBelow : gridBelow + ColumnStep;
    return start + steps * ColumnStep;
}

}  // namespace

COptionsDlg::COptionsDlg(const SimSettings& settings, QWidget* parent)
    : CDialog(OptionsTemplate(), parent),
      ionPercent(settings.ionPercent),
      porosityPercent(100 - settings.solidPercent),
      ionText(PercentText(ionPercent)),
      porosityText(PercentText(porosityPercent)),
      ionLabel(QStringLiteral("Densité des particules")),
      porosityLabel(QStringLiteral("Porosité du béton")),
      columns(settings.columns),
      rows(settings.rows) {
    struct Line {
        int spin;
        int edit;
        void (COptionsDlg::*handler)(int);
    };
    const Line lines[] = {
        {IdcIonSpin, IdcIonEdit, &COptionsDlg::OnDeltaposIons},
        {IdcPorositySpin, IdcPorosityEdit, &COptionsDlg::OnDeltaposPorosity},
        {IdcColumnsSpin, IdcColumnsEdit, &COptionsDlg::OnDeltaposColumns},
        {IdcRowsSpin, IdcRowsEdit, &COptionsDlg::OnDeltaposRows},
    };
    for (const Line& line : lines) {
        auto* spin = dynamic_cast<CSpinButton*>(GetDlgItem(line.spin));
        if (spin == nullptr) {
            continue;
        }
        spin->onDeltaPos = [this, handler = line.handler](int delta) { (this->*handler)(delta); };
        // The keyboard steps a value from its field too, through the same handler.
        if (QWidget* field = GetDlgItem(line.edit)) {
            spin->TakeArrowKeysOf(*field);
        }
    }
}

bool COptionsDlg::DoDataExchange(bool save) {
    return DDX_Text(save, IdcIonEdit, ionText) &&
           DDV_MaxChars(save, IdcIonEdit, ionText, PercentTextLimit) &&
           DDX_Text(save, IdcPorosityEdit, porosityText) &&
           DDV_MaxChars(save, IdcPorosityEdit, porosityText, PercentTextLimit) &&
           DDX_Text(save, IdcIonLabel, ionLabel) &&
           DDX_Text(save, IdcPorosityLabel, porosityLabel) &&
           DDX_Text(save, IdcColumnsEdit, columns) && DDX_Text(save, IdcRowsEdit, rows);
}

void COptionsDlg::OnDeltaposIons(int delta) {
    if (StepWithin(ionPercent, -delta, IonRange)) {
        SetDlgItemText(IdcIonEdit, PercentText(ionPercent));
    }
}

void COptionsDlg::OnDeltaposPorosity(int delta) {
    if (StepWithin(porosityPercent, -delta, PorosityRange)) {
        SetDlgItemText(IdcPorosityEdit, PercentText(porosityPercent));
    }
}

void COptionsDlg::OnDeltaposColumns(int delta) {
    if (StepWithin(columns, ColumnsAfterSteps(columns, -delta) - columns, ColumnRange)) {
        SetDlgItemText(IdcColumnsEdit, QString::number(columns));
    }
}

void COptionsDlg::OnDeltaposRows(int delta) {
    if (StepWithin(rows, -delta, RowRange)) {
        SetDlgItemText(IdcRowsEdit, QString::number(rows));
    }
}

// The view's "Options" command lives with the dialog it runs.
void CQuellaneView::OnOptions() {
    COptionsDlg dialog(g_settings, this);
    const bool pausedHere = g_running;
    if (pausedHere) {
        OnStop();
    }
    if (dialog.DoModal() == IdOk &&
        ShowMessageBox(this,
                       QStringLiteral("Pour appliquer ces changements, il faut réinitialiser la "
                                      "position des particules.\n\nContinuer ?\n"),
                       QStringLiteral("Changement d'options"),
                       MessageButtons::YesNo) == MessageAnswer::Yes) {
        // The worker is paused or has never run: it reads none of this until it is resumed.
        g_settings.ionPercent = dialog.ionPercent;
        g_threadParams->ionPercent = dialog.ionPercent;
        g_settings.solidPercent = 100 - dialog.porosityPercent;
        ClearClientArea();
        g_settings.rows = dialog.rows;
        g_settings.columns = dialog.columns;
        {
            // The four settings describe a random lattice, whatever the run was built on.
            const std::lock_guard guard(g_simLock);
            g_specimen.reset();
        }
        OnInitialise();
    }
    if (pausedHere) {
        OnStart();
    }
}
