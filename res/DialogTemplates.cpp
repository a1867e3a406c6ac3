/*
 * Describes the program's two dialogs as static data and hands out references to them. The options
 * dialog is a compile-time table, while the About box is built on the first call for it because
 * its icon comes from IconImage, an ordinary function. Callers share one instance of each
 * template, which stays valid until the process ends.
 */
#include "res/DialogTemplates.h"

#include <array>

#include "res/Icons.h"
#include "res/ResourceIds.h"

namespace {

using Kind = ControlKind;

// Each of the four settings takes a label, a read-only edit and a spin button on one row. The edit
// spans x 115 to 141 and the spin button starts at 143, so moving a row means changing all three
// entries.
constexpr std::array OptionsControls = {
    DialogControl{IdOk, Kind::DefaultButton, 166, 5, 50, 14, "OK"},
    DialogControl{IdCancel, Kind::Button, 166, 22, 50, 14, "Cancel"},
    DialogControl{IdcPorosityLabel, Kind::Label, 7, 16, 103, 10, "Densité des particules rouges"},
    DialogControl{IdcIonLabel, Kind::Label, 7, 52, 103, 10, "Densité des particules bleues"},
    DialogControl{IdcPorositySpin, Kind::SpinButton, 143, 15, 12, 12},
    DialogControl{IdcPorosityEdit, Kind::ReadOnlyEdit, 115, 15, 26, 12},
    DialogControl{IdcIonEdit, Kind::ReadOnlyEdit, 115, 50, 26, 12},
    DialogControl{IdcIonSpin, Kind::SpinButton, 143, 50, 12, 12},
    DialogControl{IdcRowsLabel, Kind::Label, 7, 87, 103, 10, "Nombre de lignes"},
    DialogControl{IdcColumnsLabel, Kind::Label, 7, 124, 103, 10, "Nombre de colonnes"},
    DialogControl{IdcRowsSpin, Kind::SpinButton, 143, 86, 12, 12},
    DialogControl{IdcRowsEdit, Kind::ReadOnlyEdit, 115, 86, 26, 12},
    DialogControl{IdcColumnsEdit, Kind::ReadOnlyEdit, 115, 121, 26, 12},
    DialogControl{IdcColumnsSpin, Kind::SpinButton, 143, 121, 12, 12},
};

constexpr DialogTemplate Options{IddOptions, "Options", 8, 223, 148, OptionsControls};

}  // namespace

const DialogTemplate& AboutBoxTemplate() {
    static const std::array controls = {
        DialogControl{IdStatic, Kind::Icon, 11, 17, 21, 20, "", IconImage(IdiAbout, 32)},
        DialogControl{IdcVersionText, Kind::Label, 40, 10, 119, 8, "Quellane version 1.0"},
        DialogControl{IdStatic, Kind::Label, 40, 25, 139, 8, "Développement : l'équipe Quellane"},
        DialogControl{IdOk, Kind::DefaultButton, 208, 7, 50, 14, "OK"},
        DialogControl{IdStatic, Kind::Label, 40, 41, 160, 8,
                      "Marche au hasard d'ions dans un béton"},
    };
    // Static like controls, since the function returns a reference to it.
    static const DialogTemplate box{IddAboutBox, "A propos de Quellane", 8, 265, 60, controls};
    return box;
}

const DialogTemplate& OptionsTemplate() {
    return Options;
}
