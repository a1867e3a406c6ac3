#include "batch/BatchOptions.h"

#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <set>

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

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char ch : text) {
        if (ch == separator) {
            parts.emplace_back();
        } else {
            parts.back() += ch;
        }
    }
    return parts;
}

// VARIABLE=FROM:TO:STEP, each value within the range of the variable's own option.
Sweep ParseSweep(const std::string& option, const std::string& text) {
    using L = BatchLimits;
    const std::string usage = option +
                              " attend VARIABLE=DÉBUT:FIN:PAS, VARIABLE parmi porosity, ions, "
                              "rows et columns, pas « " +
                              text + " »";
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        throw Failure{usage};
    }
    const std::optional<Sweep::Variable> variable = SweepVariableNamed(text.substr(0, equals));
    const std::vector<std::string> values = SplitAt(text.substr(equals + 1), ':');
    if (!variable || values.size() != 3) {
        throw Failure{usage};
    }
    Sweep sweep;
    sweep.variable = *variable;
    const std::string name = option + " " + SweepVariableName(sweep.variable);
    int low = 0;
    int high = L::MaxPercent;
    switch (sweep.variable) {
        case Sweep::Variable::Porosity:
            break;
        case Sweep::Variable::Ions:
            low = L::MinIons;
            break;
        case Sweep::Variable::Rows:
            low = L::MinRows;
            high = L::MaxRows;
            break;
        case Sweep::Variable::Columns:
            low = L::MinColumns;
            high = L::MaxColumns;
            break;
    }
    sweep.from = ParseInt(name, values[0], low, high);
    sweep.to = ParseInt(name, values[1], sweep.from, high);
    sweep.step = ParseInt(name + " (pas)", values[2], 1, high);
    if (sweep.variable == Sweep::Variable::Columns &&
        (sweep.from % L::ColumnStep != 0 || sweep.step % L::ColumnStep != 0)) {
        throw Failure{name + " : DÉBUT et PAS doivent être des multiples de 4 (" +
                      std::to_string(L::MinColumns) + " à " + std::to_string(L::MaxColumns) +
                      ", par pas de 4)"};
    }
    return sweep;
}

// FROM:TO in percent of each run's ticks, 0 <= FROM < TO <= 100.
EstimateWindow ParseWindow(const std::string& option, const std::string& text) {
    const std::vector<std::string> values = SplitAt(text, ':');
    if (values.size() != 2) {
        throw Failure{option +
                      " attend DÉBUT:FIN en % de la durée de chaque essai, 0 à 100, pas « " + text +
                      " »"};
    }
    EstimateWindow window;
    window.from = ParseInt(option, values[0], 0, BatchLimits::MaxPercent - 1);
    window.to = ParseInt(option + " (FIN)", values[1], window.from + 1, BatchLimits::MaxPercent);
    return window;
}

std::string ParsePath(const std::string& option, const std::string& text) {
    if (text.empty()) {
        throw Failure{option + " attend un nom de fichier"};
    }
    return text;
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
        {"--csv", [](BatchOptions& o, const std::string& n,
                     const std::string& v) { o.csvPath = ParsePath(n, v); }},
        {"--bmp", [](BatchOptions& o, const std::string& n,
                     const std::string& v) { o.bmpPath = ParsePath(n, v); }},
        {"--replicas",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             o.replicas = ParseInt(n, v, 1, L::MaxReplicas);
         }},
        {"--jobs", [](BatchOptions& o, const std::string& n,
                      const std::string& v) { o.jobs = ParseInt(n, v, 1, L::MaxJobs); }},
        {"--window", [](BatchOptions& o, const std::string& n,
                        const std::string& v) { o.window = ParseWindow(n, v); }},
        {"--sweep",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             if (o.sweep) {
                 throw Failure{n + " : une seule variable balayée à la fois"};
             }
             o.sweep = ParseSweep(n, v);
         }},
        {"--out", [](BatchOptions& o, const std::string& n,
                     const std::string& v) { o.outPath = ParsePath(n, v); }},
        {"--plot", [](BatchOptions& o, const std::string& n,
                      const std::string& v) { o.plotPath = ParsePath(n, v); }},
        {"--point",
         [](BatchOptions& o, const std::string& n, const std::string& v) {
             // Its range depends on --sweep, which may come later: checked with the combinations.
             try {
                 o.point = ParseInt(n, v, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max());
             } catch (const Failure&) {
                 throw Failure{n +
                               " attend un numéro de point du balayage, 0 à points − 1, pas « " +
                               v + " »"};
             }
         }},
    };
    return options;
}

const std::map<std::string, FlagHandler>& FlagOptions() {
    static const std::map<std::string, FlagHandler> options = {
        {"--json", [](BatchOptions& o) { o.json = true; }},
        {"--quiet", [](BatchOptions& o) { o.quiet = true; }},
        {"--reference", [](BatchOptions& o) { o.reference = true; }},
    };
    return options;
}

std::string SweptOption(Sweep::Variable variable) {
    return "--" + SweepVariableName(variable);
}

// The rules between options, checked once all are read.
void CheckCombinations(const BatchOptions& o, const std::set<std::string>& given) {
    if (o.Research()) {
        for (const char* single : {"--csv", "--bmp", "--walk-seed"}) {
            if (given.count(single) != 0) {
                throw Failure{std::string(single) +
                              " ne s'applique qu'à un essai simple, pas avec --replicas, --sweep, "
                              "--reference, --window, --out, --plot ou --point"};
            }
        }
    }
    if (o.sweep && given.count(SweptOption(o.sweep->variable)) != 0) {
        throw Failure{SweptOption(o.sweep->variable) + " et --sweep " +
                      SweepVariableName(o.sweep->variable) + "=… s'excluent"};
    }
    if (o.point) {
        if (!o.seed) {
            throw Failure{
                "--point demande --seed, pour que chaque processus tire les mêmes graines"};
        }
        const int last = PointCount(o.sweep) - 1;
        if (*o.point < 0 || *o.point > last) {
            throw Failure{"--point : " + std::to_string(*o.point) + " est hors limites (0 à " +
                          std::to_string(last) + ")"};
        }
    }
}

// quellane-batch merge [--out FILE] [--plot FILE] [--json] [FILE...]
ParsedCommandLine ParseMergeArguments(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    parsed.action = ParsedCommandLine::Action::Merge;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const auto equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (!value && (name == "--help" || name == "-h")) {
            parsed.action = ParsedCommandLine::Action::Help;
            return parsed;
        }
        if (!value && name == "--json") {
            parsed.merge.json = true;
            continue;
        }
        if (name == "--out" || name == "--plot") {
            if (!value) {
                if (i + 1 >= arguments.size()) {
                    throw Failure{name + " attend une valeur (voir --help)"};
                }
                value = arguments[++i];
            }
            (name == "--out" ? parsed.merge.outPath : parsed.merge.plotPath) =
                ParsePath(name, *value);
            continue;
        }
        if (name.size() > 1 && name[0] == '-') {
            throw Failure{"merge : option inconnue : " + arguments[i] +
                          " (merge accepte --out, --plot et --json)"};
        }
        parsed.merge.inputs.push_back(arguments[i]);
    }
    return parsed;
}

}  // namespace

ParsedCommandLine ParseBatchArguments(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments[0] == "merge") {
        try {
            return ParseMergeArguments(arguments);
        } catch (const Failure& failure) {
            ParsedCommandLine parsed;
            parsed.action = ParsedCommandLine::Action::Error;
            parsed.error = failure.message;
            return parsed;
        }
    }
    ParsedCommandLine parsed;
    SetDefaultSettings(parsed.options.settings);
    std::set<std::string> given;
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
            given.insert(name);
        }
        CheckCombinations(parsed.options, given);
    } catch (const Failure& failure) {
        parsed.action = ParsedCommandLine::Action::Error;
        parsed.error = failure.message;
    }
    return parsed;
}

std::string HelpText() {
    return R"(Usage : quellane-batch [options]
        quellane-batch merge [--out FICHIER.csv] [--plot FICHIER.svg] [--json] [FICHIER...]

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

Essais de recherche (répliques, balayages, incertitudes) :
  --replicas K      K répliques indépendantes par point, 1 à 100000 (défaut 1) ; les graines
                    de chaque réplique dérivent de --seed et des réglages du point
  --jobs N          répliques simulées en parallèle, 1 à 1024
                    (défaut : les cœurs dont dispose le processus)
  --window A:B      fenêtre des estimations en régime permanent, en % de la durée de
                    chaque essai, 0 à 100 (défaut 50:100, la seconde moitié)
  --reference       calcule aussi la référence exacte en champ moyen sur chaque réseau
  --sweep V=A:B:P   balaie V de A à B par pas de P ; V parmi porosity, ions, rows, columns,
                    dans les limites de l'option du même nom
  --out FICHIER     écrit une ligne CSV par point
  --plot FICHIER    trace les estimations en fonction de la valeur balayée (SVG)
  --point I         ne simule que le point I du balayage, 0 à points − 1 (demande --seed)
  Avec ces options, --json écrit un objet JSON par point ; --csv, --bmp et --walk-seed
  ne s'appliquent qu'à un essai simple.

merge : lit les lignes JSON de points calculés séparément (fichiers ou entrée standard),
  vérifie qu'ils forment un balayage complet, et écrit le même CSV, le même SVG et les
  mêmes lignes que le balayage entier.

Codes de sortie : 0 succès, 1 fichier impossible à lire ou à écrire, 2 argument invalide.
)";
}
