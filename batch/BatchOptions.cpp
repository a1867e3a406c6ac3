#include "batch/BatchOptions.h"

#include <charconv>
#include <functional>
#include <map>

namespace {

struct Failure {
    std::string message;
};

// Parses a whole decimal integer within [low, high]; anything else names the option and range.
std::int64_t ParseInteger(const std::string& option, const std::string& text, std::int64_t low,
                          std::int64_t high) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    const std::string range = std::to_string(low) + " à " + std::to_string(high);
    if (text.empty() || error == std::errc::invalid_argument || ptr != end) {
        throw Failure{option + " attend un nombre entier de " + range + ", pas « " + text + " »"};
    }
    if (error == std::errc::result_out_of_range || value < low || value > high) {
        throw Failure{option + " : " + text + " est hors limites (" + range + ")"};
    }
    return value;
}

int ParseInt(const std::string& option, const std::string& text, int low, int high) {
    return static_cast<int>(ParseInteger(option, text, low, high));
}

std::uint32_t ParseSeed(const std::string& option, const std::string& text) {
    return static_cast<std::uint32_t>(ParseInteger(option, text, 0, 4294967295LL));
}

using ValueHandler =
    std::function<void(BatchOptions&, const std::string& option, const std::string& value)>;
using FlagHandler = std::function<void(BatchOptions&)>;

const std::map<std::string, ValueHandler>& ValueOptions() {
    using L = BatchLimits;
    static const std::map<std::string, ValueHandler> options = {
        {"--rows",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             o.settings.rows = ParseInt(n, v, L::MinRows, L::MaxRows);
         }},
        {"--columns",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             const int columns = ParseInt(n, v, L::MinColumns, L::MaxColumns);
             if (columns % L::ColumnStep != 0) {
                 throw Failure{n + " : " + v + " n'est pas un multiple de 4 (" +
                               std::to_string(L::MinColumns) + " à " +
                               std::to_string(L::MaxColumns) + ", par pas de 4)"};
             }
             o.settings.columns = columns;
         }},
        {"--ions",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             o.settings.ionPercent = ParseInt(n, v, L::MinIons, L::MaxPercent);
         }},
        {"--porosity",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             o.settings.solidPercent = L::MaxPercent - ParseInt(n, v, 0, L::MaxPercent);
         }},
        {"--ticks", [](BatchOptions& o, const std::string& n,
                       const std::string& v) { o.ticks = ParseInteger(n, v, 0, L::MaxTicks); }},
        {"--seed", [](BatchOptions& o, const std::string& n,
                      const std::string& v) { o.seed = ParseSeed(n, v); }},
        {"--walk-seed", [](BatchOptions& o, const std::string& n,
                           const std::string& v) { o.walkSeed = ParseSeed(n, v); }},
        {"--csv",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             if (v.empty()) {
                 throw Failure{n + " attend un nom de fichier"};
             }
             o.csvPath = v;
         }},
        {"--bmp",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             if (v.empty()) {
                 throw Failure{n + " attend un nom de fichier"};
             }
             o.bmpPath = v;
         }},
    };
    return options;
}

const std::map<std::string, FlagHandler>& FlagOptions() {
    static const std::map<std::string, FlagHandler> options = {
        {"--json", [](BatchOptions& o) { o.json = true; }},
        {"--quiet", [](BatchOptions& o) { o.quiet = true; }},
    };
    return options;
}

}  // namespace

ParsedCommandLine ParseBatchArguments(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    SetDefaultSettings(parsed.options.settings);
    try {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            std::string name = arguments[i];
            std::optional<std::string> inlineValue;
            if (const auto equals = name.find('=');
                name.rfind("--", 0) == 0 && equals != std::string::npos) {
                inlineValue = name.substr(equals + 1);
                name.resize(equals);
            }
            if (!inlineValue && (name == "--help" || name == "-h")) {
                parsed.action = ParsedCommandLine::Action::Help;
                return parsed;
            }
            if (!inlineValue && name == "--version") {
                parsed.action = ParsedCommandLine::Action::Version;
                return parsed;
            }
            if (const auto flag = FlagOptions().find(name);
                flag != FlagOptions().end() && !inlineValue) {
                flag->second(parsed.options);
                continue;
            }
            const auto option = ValueOptions().find(name);
            if (option == ValueOptions().end()) {
                throw Failure{"option inconnue : " + arguments[i] + " (voir --help)"};
            }
            if (!inlineValue) {
                if (i + 1 >= arguments.size()) {
                    throw Failure{name + " attend une valeur (voir --help)"};
                }
                inlineValue = arguments[++i];
            }
            option->second(parsed.options, name, *inlineValue);
        }
    } catch (const Failure& failure) {
        parsed.action = ParsedCommandLine::Action::Error;
        parsed.error = failure.message;
    }
    return parsed;
}

std::string HelpText() {
    return R"(Usage : quellane-batch [options]

Simule la diffusion d'ions à travers un béton poreux, sans fenêtre, et estime le
coefficient de diffusion à partir du flux d'ions qui traversent l'éprouvette.

Options :
  --rows R          nombre de lignes du réseau, 1 à 1000 (défaut 70)
  --columns C       nombre de colonnes, 20 à 1000, multiple de 4 (défaut 80)
  --ions PCT        concentration des ions du réservoir en %, 1 à 100 (défaut 40)
  --porosity PCT    porosité du béton en %, 0 à 100 (défaut 50)
  --ticks N         nombre de pas à simuler, 0 à 2147483647
                    (défaut : la durée attendue de l'essai, échantillons attendus × 30)
  --seed S          graine du tirage du réseau, 0 à 4294967295 (défaut : l'heure)
  --walk-seed W     graine de la marche aléatoire, 0 à 4294967295
                    (défaut : le générateur part de l'état 1, comme le programme de bureau)
  --csv FICHIER     écrit la série de percée, comme « Sauvegarder » du programme de bureau
  --bmp FICHIER     écrit l'image composée après le dernier pas (BMP 24 bits)
  --json            écrit un objet JSON au lieu de la ligne de résultat
  --quiet           pas de barre de progression
  --help            affiche cette aide
  --version         affiche la version

Codes de sortie : 0 succès, 1 fichier impossible à écrire, 2 argument invalide.
)";
}
