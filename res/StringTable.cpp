/*
 * Looks up interface texts by number in one constant table and cuts the document string into its
 * fields. LoadString serves outside callers and also DocumentStringField, which walks over the
 * line breaks of entry 128. Results are views into string literals, so nothing is allocated or
 * freed and they stay valid for the whole process. A missing id, a missing field and a field that
 * is present but empty all give an empty view, so callers cannot tell them apart.
 */
#include "res/StringTable.h"

#include <algorithm>
#include <array>

namespace {

struct StringEntry {
    int id;
    std::string_view text;
};

// The lookup scans from the top and does not depend on the ascending ids; if an id occurred twice,
// the first entry would win.
constexpr std::array Strings = {
    StringEntry{128, "Quellane\n\nQuella\n\n\nQuellane.Document\nQuella Document"},
    StringEntry{57344, "Quellane"},
    StringEntry{57345, "Prêt"},
    StringEntry{57600, "Crée un nouveau document\nNouveau"},
    StringEntry{57601, "Ouvre un document existant\nOuvrir"},
    StringEntry{57602, "Ferme le document actif\nFermer"},
    StringEntry{57603, "Enregistre le document actif\nEnregistrer"},
    StringEntry{57604, "Enregistre le document actif sous un nouveau nom\nEnregistrer sous"},
    StringEntry{57605, "Change les options d'impression\nMise en page"},
    StringEntry{57606,
                "Change les options d'imprimante et d'impression\nConfiguration de l'impression"},
    StringEntry{57607, "Imprime le document actif\nImprimer"},
    StringEntry{57609, "Affiche des pages entières\nAperçu avant impression"},
    StringEntry{57616, "Ouvre ce document"},
    StringEntry{57617, "Ouvre ce document"},
    StringEntry{57618, "Ouvre ce document"},
    StringEntry{57619, "Ouvre ce document"},
    StringEntry{57620, "Ouvre ce document"},
    StringEntry{57621, "Ouvre ce document"},
    StringEntry{57622, "Ouvre ce document"},
    StringEntry{57623, "Ouvre ce document"},
    StringEntry{57624, "Ouvre ce document"},
    StringEntry{57625, "Ouvre ce document"},
    StringEntry{57626, "Ouvre ce document"},
    StringEntry{57627, "Ouvre ce document"},
    StringEntry{57628, "Ouvre ce document"},
    StringEntry{57629, "Ouvre ce document"},
    StringEntry{57630, "Ouvre ce document"},
    StringEntry{57631, "Ouvre ce document"},
    StringEntry{57632, "Efface la sélection\nEffacer"},
    StringEntry{57633, "Efface tout\nEffacer tout"},
    StringEntry{57634, "Copie la sélection et la place dans le Presse-papiers\nCopier"},
    StringEntry{57635, "Supprime la sélection et la place dans le Presse-papiers\nCouper"},
    StringEntry{57636, "Recherche le texte spécifié\nRechercher"},
    StringEntry{57637, "Insère le contenu du Presse-papiers\nColler"},
    StringEntry{57640, "Répète la dernière action\nRépéter"},
    StringEntry{57641, "Remplace le texte spécifique par un texte différent\nRemplacer"},
    StringEntry{57642, "Sélectionne le document entier\nSélectionner tout"},
    StringEntry{57643, "Annule la dernière action\nAnnuler"},
    StringEntry{57644, "Rétablit l'action précédemment annulée\nRétablir"},
    StringEntry{57653, "Réorganise les fenêtres en une mosaïque\nMosaïque"},
    StringEntry{57664,
                "Affiche des informations sur le programme, le numéro de version et le "
                "copyright\nA propos de"},
    StringEntry{57665, "Ferme l'application ; propose d'enregistrer les documents\nQuitter"},
    StringEntry{57680, "Passe au volet de fenêtre suivant\nVolet suivant"},
    StringEntry{57681, "Revient au volet précédent\nVolet précédent"},
    StringEntry{59136, "EXT"},
    StringEntry{59137, "MAJ"},
    StringEntry{59138, "NUM"},
    StringEntry{59139, "DEF"},
    StringEntry{59140, "ECR"},
    StringEntry{59141, "ENR"},
    StringEntry{61184, "Change la taille de la fenêtre"},
    StringEntry{61185, "Change la position de la fenêtre"},
    StringEntry{61186, "Réduit la fenêtre en icône"},
    StringEntry{61187, "Agrandit la fenêtre au format de l'écran"},
    StringEntry{61188, "Passe à la fenêtre de document suivante"},
    StringEntry{61189, "Passe à la fenêtre de document précédente"},
    StringEntry{61190, "Ferme la fenêtre active et propose l'enregistrement des documents"},
    StringEntry{61202, "Restaure la fenêtre à sa taille d'origine"},
    StringEntry{61203, "Active la liste des tâches"},
    StringEntry{61445, "Ferme le mode d'aperçu avant impression\nFermer l'aperçu"},
};

}  // namespace

std::string_view LoadString(int id) {
    const auto found = std::find_if(Strings.begin(), Strings.end(),
                                    [id](const StringEntry& entry) { return entry.id == id; });
    // The text includes what follows the line break too, so a caller wanting only the prompt has
    // to split it.
    return found == Strings.end() ? std::string_view() : found->text;
}

// The result is generally not null-terminated: after any field but the last, the next byte is the
// separator. Use the view's length rather than passing data() on as a C string.
std::string_view DocumentStringField(int index) {
    std::string_view rest = LoadString(128);
    // Each pass drops one field and its separator. For index 2, the first pass drops "Quellane"
    // and the second the empty name, leaving rest at "Quella". An index of 0 or below skips the
    // loop and gives the first field.
    for (int i = 0; i < index; ++i) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            // No separator is left, so the field asked for lies past the last one; index 7 ends
            // here on its seventh pass.
            return {};
        }
        rest.remove_prefix(end + 1);
    }
    // The last field has no separator after it; find then gives npos and substr takes the whole
    // remainder.
    return rest.substr(0, rest.find('\n'));
}
