/*
 * Turns the arguments of the batch program into a ParsedCommandLine and builds the help text from
 * the same table of options. ParseBatchArguments picks merge, generate or a run; ReadOptions then
 * looks up each word in Options(), lets the row's apply function write into the result and records
 * the option's name in a set. Rules between options are checked after the whole line is read,
 * because options may come in any order. A refusal is thrown as a Failure and becomes the Error
 * action with its message in ParseBatchArguments.
 */
#include "batch/BatchOptions.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include "core/WalkMoves.h"
#include "research/Decimal.h"
#include "research/Printable.h"
#include "research/SharedRun.h"
#include "research/TracerPlot.h"
#include "specimen/SpecimenFile.h"

namespace {

// Carries a refusal from the depth of a helper to the top. It does not derive from std::exception,
// so a handler has to name it: ParseBatchArguments does, and ParsePoint does to reword a message.
struct Failure {
    std::string message;
};

// The commands an option belongs to, as a set of bits.
enum Command : unsigned {
    // Each command has its own bit, so a row can list several commands and In() can test them with
    // one mask.
    PlainRun = 1,
    ResearchRun = 2,
    Merge = 4,
    Generate = 8,
    BothRuns = PlainRun | ResearchRun,
    // Generate is not part of Everywhere; the rows of --json and --help add it explicitly.
    Everywhere = BothRuns | Merge,
};

// Where --help lists an option.
enum class HelpSection { Run, Specimen, Research, Generate };

// One option of the command line: how it is spelt, what it takes, where it belongs, what --help
// says of it, and what it does to the command line read so far.
struct OptionRow {
    // Views a string literal of the table, so it stays valid for the whole program. The sets of
    // given options rely on this, as they keep the view and not a copy.
    std::string_view name;
    std::string_view valueName;  // in the help; empty for an option that takes no value
    // Held as a number because combinations such as PlainRun | Generate are not enumerators of
    // Command.
    unsigned commands;           // Command bits
    HelpSection section;
    // "{range}" stands for the range, "{reservoir and exit}" for the columns the lattice adds to
    // a specimen's; each "\n" starts a line under the text above it.
    std::string_view help;
    // A plain function pointer, so the lambdas of the table capture nothing and leave their result
    // in parsed. They receive their own row in self, from which the helpers take the option's name
    // for messages and for the lookup of its range.
    void (*apply)(const OptionRow& self, const std::string& value, ParsedCommandLine& parsed);

    // ReadOptions relies on this twice: to refuse a value attached to a bare option, as in
    // --json=1, and to decide whether the next word belongs to the option.
    bool TakesValue() const { return !valueName.empty(); }
    // True as soon as one bit is shared: In(BothRuns) accepts a row that belongs to plain runs
    // alone or to research runs alone.
    bool In(Command command) const { return (commands & command) != 0; }
    // Only research runs take it: giving it makes the run a research run.
    bool SelectsResearch() const { return In(ResearchRun) && !In(PlainRun); }
};

// Parses a whole decimal integer; anything else names the option and the range.
std::int64_t ParseInteger(const std::string& option, const std::string& text,
                          const IntegerRange& range) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no plus sign, and it leaves ptr on the first character
    // it did not read. "12a" therefore stops before the a and fails the test on end. A number too
    // long for 64 bits still has its digits consumed, so it passes on to the message about limits
    // below.
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error == std::errc::invalid_argument || ptr != end) {
        throw Failure{option + " attend un nombre entier de " + range.Text() + ", pas " +
                      Quoted(text)};
    }
    if (error == std::errc::result_out_of_range || value < range.low || value > range.high) {
        throw Failure{option + " : " + Printable(text) + " est hors limites (" + range.Text() +
                      ")"};
    }
    // Multiples are counted from 0 and not from range.low: with a low bound of 50 and a step of 4,
    // 52 passes and 54 is refused. A step of 1 accepts every value; a step of 0 would divide by
    // zero.
    if (value % range.step != 0) {
        // text needs no escaping here: it has been read in full as a number, so it holds digits
        // and at most a minus sign.
        throw Failure{option + " : " + text + " n'est pas un multiple de " +
                      std::to_string(range.step) + " (" + range.Text() + ", par pas de " +
                      std::to_string(range.step) + ")"};
    }
    return value;
}

// The range of counts of decimals decimals that the whole numbers of range make: 0 to 100 is
// 0 to 10000 with two decimals. Only whole options take a step other than 1.
IntegerRange InCounts(const IntegerRange& range, int decimals) {
    const std::int64_t unit = DecimalUnit(decimals);
    return {range.low * unit, range.high * unit, range.step};
}

// A number of at most decimals decimals within counts, as a count of its last decimal; a whole
// number when decimals is 0. Anything else names the option, the range and the resolution.
std::int64_t ParseCount(const std::string& option, const std::string& text,
                        const IntegerRange& counts, int decimals) {
    // Whole numbers take the integer path, which also tests counts.step. The decimal path below
    // does not read the step.
    if (decimals == 0) {
        return ParseInteger(option, text, counts);
    }
    const std::string range =
        DecimalText(counts.low, decimals) + " à " + DecimalText(counts.high, decimals);
    // The number is handled as an integer count and never as a double, so comparisons with the
    // bounds are exact: with two decimals, 40.25 is 4025.
    const DecimalRead read = ReadDecimal(text, decimals);
    using Status = DecimalRead::Status;
    if (read.status == Status::NotANumber) {
        throw Failure{option + " attend un nombre de " + range + ", au plus " +
                      std::to_string(decimals) + " décimales après le point (ainsi 40 ou 40.25), " +
                      "pas " + Quoted(text)};
    }
    if (read.status == Status::TooManyDecimals) {
        throw Failure{option + " : " + Printable(text) + " a plus de " + std::to_string(decimals) +
                      " décimales (résolution " + DecimalText(1, decimals) + ", " + range + ")"};
    }
    // TooLarge is tested first, so read.count is compared with the bounds only when that status is
    // absent.
    if (read.status == Status::TooLarge || read.count < counts.low || read.count > counts.high) {
        throw Failure{option + " : " + Printable(text) + " est hors limites (" + range + ")"};
    }
    return read.count;
}

// A decimal number above 0 and at most high, "." as the decimal point.
double Positive(const OptionRow& self, const std::string& text, double high) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, so the point is the decimal mark on every machine, and it
    // reads exponents such as 1e-6. A value too large or too small for a double sets the error and
    // gets the same message as a malformed one.
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || ptr != end || !AdmitsPositive(value, high)) {
        // The shortest form of a double takes at most 24 characters, so the buffer suffices and
        // the error code of to_chars is not tested.
        char most[32];
        const auto written = std::to_chars(most, most + sizeof most, high);
        throw Failure{
            std::string(self.name) + " attend un nombre décimal au-dessus de 0 et au plus " +
            std::string(most, written.ptr) + " (ainsi 1e-6 ou 0.000001), pas " + Quoted(text)};
    }
    return value;
}

// Looks the range up under the option's own name, the same range that HelpLines prints for the
// options of runs, so the help and the check agree.
std::int64_t Integer(const OptionRow& self, const std::string& text) {
    return ParseInteger(std::string(self.name), text, SettingRange(self.name));
}

// The narrowing comes after the range check and depends on it: an option read through here needs a
// range that fits an int. --ticks and --walkers keep the 64-bit value by calling Integer directly.
int Int(const OptionRow& self, const std::string& text) {
    return static_cast<int>(Integer(self, text));
}

// A porosity to the hundredth, as a count of hundredths of a percent.
std::int32_t Hundredths(const OptionRow& self, const std::string& text) {
    return static_cast<std::int32_t>(ParseCount(std::string(self.name), text,
                                                InCounts(SettingRange(self.name), PorosityDecimals),
                                                PorosityDecimals));
}

// The text is read in 64 bits before it is narrowed, so a seed above the largest int can still
// reach the unsigned result. The range of the option has to stay within 32 bits.
std::uint32_t Seed(const OptionRow& self, const std::string& text) {
    return static_cast<std::uint32_t>(Integer(self, text));
}

// "RxCxL": three whole numbers in the option's range, joined by x.
RawSize ReadRawSize(const OptionRow& self, const std::string& text) {
    int sizes[3] = {};
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {
        // Trace for "64x64x32": the first x is at 2, the second at 5, and the last part ends at
        // the text's length, 8, giving 64, 64 and 32. A missing x shows as npos; a third x is
        // caught by the search in the last part.
        const std::size_t end = k < 2 ? text.find('x', from) : text.size();
        if (end == std::string::npos || (k == 2 && text.find('x', from) != std::string::npos)) {
            throw Failure{std::string(self.name) +
                          " attend lignes x colonnes x couches, ainsi 64x64x32, pas " +
                          Quoted(text)};
        }
        // An empty part, as in "64xx32", reaches ParseInteger as an empty text and is refused
        // there.
        sizes[k] = static_cast<int>(ParseInteger(
            std::string(self.name), text.substr(from, end - from), SettingRange(self.name)));
        from = end + 1;
    }
    return {sizes[0], sizes[1], sizes[2]};
}

// The phases of --phases TABLE, or of the small file that --phases @FILE names.
std::vector<Phase> ReadPhases(const std::string& text) {
    std::string table = text;
    // The first character alone decides, so a table written on the command line cannot begin with
    // @.
    if (text.starts_with('@')) {
        // A table names at most MaxPhases phases, a line each.
        constexpr std::size_t MaxTableBytes = std::size_t{1} << 16;
        // An empty string means success, both here and in the error of PhaseTableRead below.
        if (const std::string error = ReadSmallFile(text.substr(1), MaxTableBytes, table);
            !error.empty()) {
            throw Failure{"--phases : " + Quoted(text.substr(1)) + " : " + error};
        }
    }
    PhaseTableRead read = ParsePhaseTable(table);
    if (!read.error.empty()) {
        // The file's name is put in front only when the table came from one, so that the user
        // knows where to look.
        throw Failure{text.starts_with('@') ? Quoted(text.substr(1)) + " : " + read.error
                                            : read.error};
    }
    // Without std::move the vector would be copied: a member of a local object is not moved by a
    // plain return.
    return std::move(read.phases);
}

// Refuses the empty name that --csv= or an empty argument gives. The checks further down take an
// empty path to mean that the option was not given, so it must not get through.
std::string Path(const OptionRow& self, const std::string& text) {
    if (text.empty()) {
        throw Failure{std::string(self.name) + " attend un nom de fichier"};
    }
    return text;
}

// "a, b ou c": the words, lastSeparator before the last one.
std::string JoinedList(const std::vector<std::string_view>& words, const char* lastSeparator) {
    std::string list;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (k > 0) {
            // One word gets no separator and two words get only the last one. lastSeparator brings
            // its own spaces, as " ou " does.
            list += k + 1 == words.size() ? lastSeparator : ", ";
        }
        list += words[k];
    }
    return list;
}

// The index of text among the words the option takes.
std::size_t Choice(const OptionRow& self, const std::string& text,
                   const std::vector<std::string_view>& words) {
    const auto found = std::find(words.begin(), words.end(), text);
    if (found == words.end()) {
        throw Failure{std::string(self.name) + " attend " + JoinedList(words, " ou ") + ", pas " +
                      Quoted(text)};
    }
    // The position carries the meaning: callers cast it to an enum or compare it with a number.
    // For --pore the words are bright and dark, so dark is 1. Reordering the words of a call, or
    // the enumerators behind it, changes what the option selects.
    return static_cast<std::size_t>(found - words.begin());
}

// The path of a file the command writes, StandardOutput included; checked with the others once
// all options are read.
std::string OutputPath(const OptionRow& self, const std::string& text, ParsedCommandLine& parsed) {
    auto& outputs = parsed.outputFiles;
    // When an option is repeated its last path wins, so the earlier record goes. With --csv a.csv
    // --csv b.csv, only b.csv is compared with the other outputs, and --bmp a.csv is then no
    // clash.
    std::erase_if(outputs, [&self](const auto& output) { return output.first == self.name; });
    outputs.emplace_back(self.name, Path(self, text));
    return text;
}

// Empty parts are kept, so the number of parts is the number of separators plus one: "a::b" gives
// a, an empty part and b, and an empty text gives one empty part. Callers count the parts to check
// the shape and leave empty ones to the number parsers.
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

// Relies on each swept variable bearing the name of its own option: ParseSweep looks its range up
// under this name, and CheckCombinations searches the given options for it.
std::string SweptOption(Sweep::Variable variable) {
    return "--" + SweepVariableName(variable);
}

// VARIABLE=FROM:TO:STEP, each value within the range of the variable's own option.
Sweep ParseSweep(const OptionRow& self, const std::string& text) {
    const std::string option(self.name);
    const std::string usage = option +
                              " attend VARIABLE=DÉBUT:FIN:PAS, VARIABLE parmi porosity, ions, "
                              "rows, columns et layers, pas " +
                              Quoted(text);
    // Only the first = separates the variable from its values; another one would end up in the
    // values and be refused as part of a number.
    const auto equals = text.find('=');
    if (equals == std::string::npos) {
        throw Failure{usage};
    }
    const std::optional<Sweep::Variable> named = SweepVariableNamed(text.substr(0, equals));
    const std::vector<std::string> values = SplitAt(text.substr(equals + 1), ':');
    if (!named || values.size() != 3) {
        throw Failure{usage};
    }
    const Sweep::Variable variable = *named;
    const std::string name = option + " " + SweepVariableName(variable);
    const int decimals = Describe(variable).decimals;
    const IntegerRange limits = InCounts(SettingRange(SweptOption(variable)), decimals);
    // The same bounds without the variable's own step, so ParseCount does not test it. FIN may
    // therefore lie off the step, and DÉBUT and PAS get the message below that names them both.
    const IntegerRange whole = {limits.low, limits.high};
    const auto count = [&name, decimals](const std::string& value, const IntegerRange& range) {
        return static_cast<int>(ParseCount(name, value, range, decimals));
    };
    // For porosity=40:42:0.25 the three values become 4000, 4200 and 25, counted in hundredths.
    const int from = count(values[0], whole);
    // DÉBUT serves as the lower bound, so a sweep that runs downwards is refused as out of range,
    // while FIN equal to DÉBUT is accepted.
    const int to = count(values[1], {from, whole.high});
    // At least one count, which rules out a step of zero: 1 for a whole variable, 0.01 for a
    // porosity with two decimals.
    const int step =
        static_cast<int>(ParseCount(name + " (pas)", values[2], {1, whole.high}, decimals));
    // If the start and the step are both multiples, so is each value reached by adding steps. With
    // a step of 4, 52:60:4 passes and 50:60:4 is refused, since 50 leaves 2.
    if (from % limits.step != 0 || step % limits.step != 0) {
        const std::string multiple = std::to_string(limits.step);
        throw Failure{name + " : DÉBUT et PAS doivent être des multiples de " + multiple + " (" +
                      limits.Text() + ", par pas de " + multiple + ")"};
    }
    return MakeSweep(variable, from, to, step);
}

// FROM:TO in percent of each run's ticks, FROM < TO, both within the option's range.
EstimateWindow ParseWindow(const OptionRow& self, const std::string& text) {
    const std::string option(self.name);
    const std::vector<std::string> values = SplitAt(text, ':');
    if (values.size() != 2) {
        throw Failure{option + " attend DÉBUT:FIN en % de la durée de chaque essai, " +
                      SettingRange(self.name).Text() + ", pas " + Quoted(text)};
    }
    EstimateWindow window;
    // The start stops one short of the upper bound, which leaves room for an end above it.
    window.from = static_cast<int>(ParseInteger(
        option, values[0], {SettingRange(self.name).low, SettingRange(self.name).high - 1}));
    // The end begins one above the start, so the window is never empty: after a start of 50, the
    // smallest end accepted is 51.
    window.to = static_cast<int>(ParseInteger(option + " (FIN)", values[1],
                                              {window.from + 1, SettingRange(self.name).high}));
    return window;
}

// Its range depends on --sweep, which may come later: checked with the combinations.
int ParsePoint(const OptionRow& self, const std::string& text) {
    // Any value that fits an int passes here, negative ones included. CheckCombinations refuses
    // those outside the sweep, once the number of points is known.
    try {
        return static_cast<int>(
            ParseInteger(std::string(self.name), text,
                         {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}));
    } catch (const Failure&) {
        // Replaces the message of ParseInteger, which would quote the limits of int as if they
        // were the option's range.
        throw Failure{std::string(self.name) +
                      " attend un numéro de point du balayage, 0 à points − 1, pas " +
                      Quoted(text)};
    }
}

using L = RunLimits;
using P = ParsedCommandLine;

// The decimal values that generate's options take, in the option's own unit (percent for a
// share of the cells, cells for a length), to the hundredth.
struct DecimalRange {
    // The key that GenerateCounts searches for; it must be spelt as in the row of Options().
    std::string_view option;
    double low;
    double high;
};
constexpr int GenerateDecimals = 2;
// An option of generate read by Length or Share needs its entry here. --porosity has one although
// it is also an option of runs: generate applies its own limits, and runs take theirs from
// SettingRange.
constexpr DecimalRange GenerateRanges[] = {
    {"--porosity", 100.0 * GeneratorLimits::MinPorosity, 100.0 * GeneratorLimits::MaxPorosity},
    {"--radius", GeneratorLimits::MinRadius, GeneratorLimits::MaxRadius},
    {"--correlation", GeneratorLimits::MinCorrelation, GeneratorLimits::MaxCorrelation},
    {"--dmin", GeneratorLimits::MinDiameter, GeneratorLimits::MaxDiameter},
    {"--dmax", GeneratorLimits::MinDiameter, GeneratorLimits::MaxDiameter},
    {"--fraction", 100.0 * GeneratorLimits::MinFraction, 100.0 * GeneratorLimits::MaxFraction},
    {"--itz", 0.0, GeneratorLimits::MaxItz},
};

// The range of an option of generate in hundredths.
IntegerRange GenerateCounts(std::string_view option) {
    for (const DecimalRange& range : GenerateRanges) {
        if (range.option == option) {
            const auto unit = static_cast<double>(DecimalUnit(GenerateDecimals));
            // Rounded and not truncated, because products of binary fractions can fall just short
            // of a whole number: 0.29 * 100 gives 28.999999999999996, which truncation would turn
            // into 28.
            return {std::llround(range.low * unit), std::llround(range.high * unit)};
        }
    }
    // Reached when a row asks for a range that GenerateRanges does not list, which is a mistake in
    // the tables and not in the user's input.
    assert(false && "an option of generate without its range");
    return {};
}

// A length in cells.
double Length(const OptionRow& self, const std::string& text) {
    const IntegerRange counts = GenerateCounts(self.name);
    // The text goes through an exact count of hundredths and is divided only at the end: 4.5 is
    // read as 450 and returned as 4.5.
    return static_cast<double>(ParseCount(std::string(self.name), text, counts, GenerateDecimals)) /
           static_cast<double>(DecimalUnit(GenerateDecimals));
}

// A percentage, as a fraction of the cells.
double Share(const OptionRow& self, const std::string& text) {
    // Length reads the percentage as it stands, in hundredths, and the division makes it a
    // fraction: 40.25 is read as 4025, becomes 40.25 and is returned as 0.4025.
    return Length(self, text) / 100.0;
}

// "RxC" or "RxCxL": rows, columns and layers of a generated specimen, each within --raw-size's
// range; the lattice's limits are checked once all options are read.
void ReadGeneratedSize(const OptionRow& self, const std::string& text, ParsedCommandLine& parsed) {
    const std::vector<std::string> parts = SplitAt(text, 'x');
    if (parts.size() != 2 && parts.size() != 3) {
        throw Failure{std::string(self.name) +
                      " attend lignes x colonnes, ou lignes x colonnes x couches, ainsi 256x256 "
                      "ou 128x128x128, pas " +
                      Quoted(text)};
    }
    // Starts from 1 so that a size of two parts means one layer: 256x256 gives 256, 256 and 1,
    // even after an earlier --size that had three parts.
    int sizes[3] = {1, 1, 1};
    for (std::size_t k = 0; k < parts.size(); ++k) {
        sizes[k] = static_cast<int>(
            ParseInteger(std::string(self.name), parts[k], SettingRange("--raw-size")));
    }
    GeneratorRequest& request = parsed.generate.request;
    // Rows are the height of the image, columns its width and layers its pages. The request is
    // written only after all the parts have been accepted.
    request.height = sizes[0];
    request.width = sizes[1];
    request.pages = sizes[2];
}

// Every option, in the order --help lists them. A new option is one row here.
const std::vector<OptionRow>& Options() {
    // Built on the first call and kept until the program ends, so pointers to rows and views of
    // their names stay valid. --porosity and --out each have two rows, one of them for generate;
    // the commands of the two rows must not overlap, because FindOption returns the first that
    // matches.
    static const std::vector<OptionRow> rows = {
        {"--rows", "R", BothRuns, HelpSection::Run,
         "nombre de lignes du réseau, {range} (défaut 70)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.settings.rows = Int(r, v);
         }},
        {"--columns", "C", BothRuns, HelpSection::Run, "nombre de colonnes, {range} (défaut 80)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.settings.columns = Int(r, v);
         }},
        {"--layers", "L", BothRuns, HelpSection::Run,
         "nombre de couches, {range} (défaut 1, le réseau plan) ;\n"
         "au plus 1024³ cellules en tout, et ce que la mémoire de la machine tient",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.settings.layers = Int(r, v);
             // settings.layers has a default, so its value cannot tell whether the user asked for
             // it; this flag can.
             p.options.layersGiven = true;
         }},
        {"--moves", "M", BothRuns, HelpSection::Run,
         "voisins de la marche : 4 ou 8 (défaut) sur une couche,\n"
         "6 (défaut) ou 26 sur plusieurs",
         [](const OptionRow& r, const std::string& v, P& p) { p.options.moves = Int(r, v); }},
        {"--ions", "PCT", BothRuns, HelpSection::Run,
         "concentration des ions du réservoir en %, {range} (défaut 40)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.settings.ionPercent = Int(r, v);
         }},
        {"--porosity", "PCT", BothRuns, HelpSection::Run,
         "porosité du béton en %, {range}, au centième près\n"
         "(ainsi 40.25 ; défaut 50)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.settings.SetPorosityHundredths(Hundredths(r, v));
             // Tells a requested porosity from the default one. With --specimen the nominal
             // porosity is the requested one if there is one, and otherwise that of the image.
             p.options.porosityGiven = true;
         }},
        {"--ticks", "N|auto", BothRuns, HelpSection::Run,
         "nombre de pas à simuler, {range}, ou auto ; par défaut,\n"
         "la durée attendue de l'essai (échantillons attendus × 30)\n"
         "pour un essai simple, auto pour un essai de recherche :\n"
         "cette durée, doublée jusqu'au régime permanent (16 fois au plus)",
         [](const OptionRow& r, const std::string& v, P& p) {
             // The word auto is tested before any number is parsed. Both fields are rewritten each
             // time, so the last --ticks wins whole: --ticks 500 --ticks auto leaves no number
             // behind, and the reverse order clears the flag.
             p.options.ticksAuto = v == "auto";
             p.options.ticks = p.options.ticksAuto ? std::nullopt : std::optional(Integer(r, v));
         }},
        {"--seed", "S", BothRuns | Generate, HelpSection::Run,
         "graine du tirage du réseau, {range} (défaut : l'heure)",
         [](const OptionRow& r, const std::string& v, P& p) { p.options.seed = Seed(r, v); }},
        {"--walk-seed", "W", PlainRun, HelpSection::Run,
         "graine de la marche aléatoire, {range}\n"
         "(défaut : le générateur part de l'état 1, comme le programme de bureau)",
         [](const OptionRow& r, const std::string& v, P& p) { p.options.walkSeed = Seed(r, v); }},
        {"--csv", "FICHIER", PlainRun, HelpSection::Run,
         "écrit la série de percée, comme « Sauvegarder » du programme de bureau",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.csvPath = OutputPath(r, v, p);
         }},
        {"--bmp", "FICHIER", PlainRun, HelpSection::Run,
         "écrit l'image composée après le dernier pas (BMP 24 bits)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.bmpPath = OutputPath(r, v, p);
         }},
        {"--field", "FICHIER", BothRuns, HelpSection::Run,
         "écrit le champ d'un essai pour ParaView (VTK XML ImageData, .vti) :\n"
         "phase, occupation moyenne des ions sur la fenêtre et, avec\n"
         "--reference, concentration de la référence",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.fieldPath = OutputPath(r, v, p);
         }},
        {"--json", "", Everywhere | Generate, HelpSection::Run,
         "écrit un objet JSON au lieu de la ligne de résultat",
         [](const OptionRow&, const std::string&, P& p) { p.options.json = true; }},
        {"--quiet", "", BothRuns | Generate, HelpSection::Run, "pas de barre de progression",
         [](const OptionRow&, const std::string&, P& p) { p.options.quiet = true; }},
        {"--help", "", Everywhere | Generate, HelpSection::Run, "affiche cette aide",
         [](const OptionRow&, const std::string&, P& p) { p.action = P::Action::Help; }},
        {"--version", "", BothRuns, HelpSection::Run, "affiche la version",
         [](const OptionRow&, const std::string&, P& p) { p.action = P::Action::Version; }},

        {"--specimen", "FICHIER", BothRuns, HelpSection::Specimen,
         "l'éprouvette est l'image segmentée FICHIER (PNG, TIFF,\n"
         "PGM, PBM, PPM ou BMP), pixel pour pixel : lignes = hauteur,\n"
         "colonnes = largeur + {reservoir and exit} (réservoir et sortie) ; une pile\n"
         "TIFF de plusieurs pages est un volume, une page par\n"
         "couche ; porosité nominale : --porosity, sinon celle de\n"
         "l'image, arrondie",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.specimenPath = Path(r, v);
         }},
        {"--raw-size", "RxCxL", BothRuns, HelpSection::Specimen,
         "FICHIER est un volume brut sans en-tête, 8 bits, un octet\n"
         "par voxel : L couches de R lignes de C colonnes, couche\n"
         "après couche, chaque couche ligne après ligne, la ligne\n"
         "du haut d'abord (les pages d'une pile TIFF à la suite)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.rawSize = ReadRawSize(r, v);
         }},
        {"--pore", "bright|dark", BothRuns, HelpSection::Specimen,
         "le pore est la phase claire (bright, défaut) ou sombre",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.phaseRule.poreDark = Choice(r, v, {"bright", "dark"}) == 1;
         }},
        {"--threshold", "T", BothRuns, HelpSection::Specimen,
         "pore si niveau de gris ≥ T, sur l'échelle de l'image\n"
         "(0 à 255, 0 à 65535 en 16 bits) ; nécessaire dès que\n"
         "l'image a plus de deux niveaux",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.phaseRule.threshold = static_cast<std::uint32_t>(Integer(r, v));
         }},
        {"--phases", "TABLE", BothRuns, HelpSection::Specimen,
         "les phases d'une image étiquetée, au lieu de pore et solide :\n"
         "NIVEAU=NOM:DIFFUSIVITÉ séparés par des virgules, ou @FICHIER\n"
         "(une phase par ligne), la diffusivité relative à\n"
         "celle du liquide libre, de 0 (solide) à 1 (pore), par\n"
         "exemple \"0=solide:0,128=gel:0.0025,255=pore:1\" ; chaque\n"
         "niveau de l'image doit être nommé ; au plus {phases} phases",
         [](const OptionRow&, const std::string& v, P& p) {
             p.options.phaseRule.phases = ReadPhases(v);
         }},
        {"--direction", "x|y|z|all", BothRuns, HelpSection::Specimen,
         "le flux traverse l'image de gauche à droite (x, défaut)\n"
         "ou de haut en bas (y), un volume de sa première page\n"
         "à sa dernière (z) ; all : la référence selon chaque axe\n"
         "(x et y, z aussi pour un volume) et l'anisotropie, avec\n"
         "--walk none --reference",
         [](const OptionRow& r, const std::string& v, P& p) {
             const std::size_t choice = Choice(r, v, {"x", "y", "z", "all"});
             p.options.allDirections = choice == 3;
             // The first three words are cast by position, so x, y and z must keep the order of
             // FlowDirection. all is the fourth word and no direction: it sets its own flag and
             // leaves the direction at X.
             p.options.direction =
                 p.options.allDirections ? FlowDirection::X : static_cast<FlowDirection>(choice);
         }},
        {"--save-specimen", "FICHIER", PlainRun, HelpSection::Specimen,
         "écrit l'éprouvette du réseau en gris 8 bits (pore 255,\n"
         "solide 0), que --specimen relit à l'identique : en PNG\n"
         "pour une couche, en TIFF d'une page par couche pour un\n"
         "volume, quel que soit le nom du fichier",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.saveSpecimenPath = OutputPath(r, v, p);
         }},

        {"--replicas", "K", ResearchRun, HelpSection::Research,
         "K répliques indépendantes par point, {range} (défaut 1) ; les graines\n"
         "de chaque réplique dérivent de --seed et des réglages du point",
         [](const OptionRow& r, const std::string& v, P& p) { p.options.replicas = Int(r, v); }},
        // A plain run is one job: it takes --jobs and has no use for it.
        {"--jobs", "N", BothRuns | Generate, HelpSection::Research,
         "répliques simulées en parallèle, {range}\n"
         "(défaut : les cœurs dont dispose le processus)",
         [](const OptionRow& r, const std::string& v, P& p) { p.options.jobs = Int(r, v); }},
        {"--window", "A:B", ResearchRun, HelpSection::Research,
         "fenêtre des estimations en régime permanent, en % de la durée de\n"
         "chaque essai, {range} (défaut 50:100, la seconde moitié)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.window = ParseWindow(r, v);
         }},
        {"--reference", "", ResearchRun, HelpSection::Research,
         "calcule aussi la référence exacte en champ moyen sur chaque réseau",
         [](const OptionRow&, const std::string&, P& p) { p.options.reference = true; }},
        {"--walk", "none|tracer", ResearchRun, HelpSection::Research,
         "none : ni marche ni pas, seulement le réseau, sa percolation et ses\n"
         "porosités (--ticks 0), le chemin rapide vers les seuils ; avec\n"
         "--reference, la référence aussi. tracer : des traceurs indépendants\n"
         "dans l'espace poreux, D selon chaque axe par leur déplacement\n"
         "quadratique moyen, sans réservoir ni sortie",
         [](const OptionRow& r, const std::string& v, P& p) {
             const std::size_t choice = Choice(r, v, {std::begin(WalkNames), std::end(WalkNames)});
             // The test on 0 depends on none being the first of WalkNames; the other accepted word
             // is tracer. The breakthrough walk has no word here and is what remains without the
             // option.
             p.options.walk = choice == 0 ? WalkKind::None : WalkKind::Tracer;
         }},
        {"--generate", "boolean|field|concrete", ResearchRun, HelpSection::Research,
         "au lieu d'un réseau aléatoire, chaque réplique tire sa microstructure\n"
         "de sa graine de réseau, comme generate le ferait (--rows, --columns,\n"
         "--layers et --porosity en donnent la taille et la porosité visée ;\n"
         "--radius, --grains-are-pores, --correlation ; concrete : --dmin,\n"
         "--dmax, --fraction, --itz et --phases) : l'intervalle est alors\n"
         "celui des microstructures",
         [](const OptionRow& r, const std::string& v, P& p) {
             const std::size_t kind =
                 Choice(r, v, {std::begin(GeneratorNames), std::end(GeneratorNames)});
             // emplace starts a fresh request in which only the kind is set. --radius, --dmin and
             // the like write into generate.request instead, so they may come before or after
             // --generate; CheckGeneratedLattices joins the two.
             p.options.generator.emplace().kind = static_cast<GeneratorKind>(kind);
         }},
        {"--subvolumes", "K", ResearchRun, HelpSection::Research,
         "avec --specimen et --reference : la référence aussi sur K blocs égaux\n"
         "de l'éprouvette (K = k² en 2-D, k³ en 3-D, {range}) et sur ses boîtes\n"
         "centrées de j/k de chaque côté, j = 1 à k : la dispersion entre blocs\n"
         "et la convergence avec la taille (volume représentatif)",
         [](const OptionRow& r, const std::string& v, P& p) { p.options.subvolumes = Int(r, v); }},
        {"--walkers", "N", ResearchRun, HelpSection::Research,
         "traceurs de chaque réplique avec --walk tracer, {range}\n"
         "(défaut 16000), en 16 groupes indépendants pour l'intervalle",
         [](const OptionRow& r, const std::string& v, P& p) { p.options.walkers = Integer(r, v); }},
        {"--sides", "walls|periodic", ResearchRun, HelpSection::Research,
         "faces parallèles au flux, pour la référence\n"
         "et la percolation : parois (walls, défaut, comme la\n"
         "marche) ou périodiques (periodic, chaque face jointe\n"
         "à l'opposée), avec --walk none",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.sides =
                 static_cast<Sides>(Choice(r, v, {std::begin(SidesNames), std::end(SidesNames)}));
         }},
        {"--cell-size", "MÈTRES", ResearchRun, HelpSection::Research,
         "côté d'une cellule en mètres : donne aussi chaque D en m²/s, le pas\n"
         "et le temps de retard en secondes",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.cellSize = Positive(r, v, L::MaxCellSize);
         }},
        {"--free-diffusivity", "M2_PAR_S", ResearchRun, HelpSection::Research,
         "diffusivité libre du liquide en m²/s, avec --cell-size\n"
         "(défaut 2.03e-9, le chlorure dans l'eau à 25 °C)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.freeDiffusivity = Positive(r, v, L::MaxFreeDiffusivity);
         }},
        {"--sweep", "V=A:B:P", ResearchRun, HelpSection::Research,
         "balaie V de A à B par pas de P ; V parmi porosity, ions, rows, columns,\n"
         "layers, dans les limites de l'option du même nom ; la porosité\n"
         "au centième près (porosity=40:42:0.25)",
         [](const OptionRow& r, const std::string& v, P& p) {
             // A second --sweep is refused, whereas a repeated --window or --replicas simply takes
             // its last value.
             if (p.options.sweep) {
                 throw Failure{std::string(r.name) + " : une seule variable balayée à la fois"};
             }
             p.options.sweep = ParseSweep(r, v);
         }},
        {"--out", "FICHIER", ResearchRun | Merge, HelpSection::Research,
         "écrit une ligne CSV par point",
         [](const OptionRow& r, const std::string& v, P& p) {
             // Shared with merge, which copies the path from here into its own request once its
             // options are read.
             p.options.outPath = OutputPath(r, v, p);
         }},
        {"--plot", "FICHIER", ResearchRun | Merge, HelpSection::Research,
         "trace les estimations en fonction de la valeur balayée (SVG) ;\n"
         "avec --walk tracer, D(t)/D0 de chaque axe en fonction du temps ;\n"
         "avec --subvolumes, D et porosité selon le côté des boîtes",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.plotPath = OutputPath(r, v, p);
         }},
        {"--plot-scale", "linear|log", ResearchRun | Merge, HelpSection::Research,
         "échelle verticale du tracé : linéaire (défaut) ou logarithmique",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.plotStyle.scale = Choice(r, v, {"linear", "log"}) == 1
                                             ? PlotStyle::Scale::Log
                                             : PlotStyle::Scale::Linear;
         }},
        {"--plot-quantity", "Q", ResearchRun | Merge, HelpSection::Research,
         "grandeur tracée : D (défaut, cellules² par pas), relative (D/D0)\n"
         "ou formation (facteur de formation D0/D)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.plotStyle.quantity =
                 static_cast<PlotStyle::Quantity>(Choice(r, v, {"D", "relative", "formation"}));
         }},
        {"--point", "I", ResearchRun, HelpSection::Research,
         "ne simule que le point I du balayage, 0 à points − 1 (demande --seed)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.point = ParsePoint(r, v);
         }},
        {"--field-replica", "K", ResearchRun, HelpSection::Research,
         "la réplique dont --field écrit le champ, de 0 (défaut)\n"
         "au nombre de répliques − 1",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.options.fieldReplica = Int(r, v);
         }},

        {"--size", "RxC[xL]", Generate, HelpSection::Generate,
         "lignes x colonnes (le flux va le long des colonnes), x couches\n"
         "pour un volume, dans les limites de --specimen (défaut 256x256)",
         [](const OptionRow& r, const std::string& v, P& p) { ReadGeneratedSize(r, v, p); }},
        {"--out", "FICHIER", Generate, HelpSection::Generate,
         "écrit l'image (PNG pour une couche, pile TIFF pour un volume),\n"
         "que --specimen relit ; obligatoire",
         [](const OptionRow& r, const std::string& v, P& p) {
             // generate keeps its path apart from the outPath of runs and merge; CheckGenerate
             // requires it.
             p.generate.outPath = OutputPath(r, v, p);
         }},
        {"--porosity", "PCT", Generate, HelpSection::Generate,
         "boolean, field : porosité visée en %, {range} (défaut 50)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.generate.request.porosity = Share(r, v);
         }},
        {"--radius", "R", Generate | ResearchRun, HelpSection::Generate,
         "boolean : rayon des disques ou des sphères de solide, en cellules,\n"
         "{range} (défaut 4)",
         [](const OptionRow& r, const std::string& v, P& p) {
             // Written to generate.request for the generate command and for a run with --generate
             // alike. In a run, CheckGeneratedLattices then copies the request into
             // options.generator.
             p.generate.request.radius = Length(r, v);
         }},
        {"--grains-are-pores", "", Generate | ResearchRun, HelpSection::Generate,
         "boolean : la réunion des disques ou des sphères est le pore,\n"
         "le reste le solide",
         [](const OptionRow&, const std::string&, P& p) {
             p.generate.request.grainsArePores = true;
         }},
        {"--correlation", "L", Generate | ResearchRun, HelpSection::Generate,
         "field : longueur de corrélation ℓ en cellules, {range} (défaut 3)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.generate.request.correlation = Length(r, v);
         }},
        {"--dmin", "D", Generate | ResearchRun, HelpSection::Generate,
         "concrete : plus petit diamètre de la courbe de Fuller, en cellules,\n"
         "{range} (défaut 4)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.generate.request.minDiameter = Length(r, v);
         }},
        {"--dmax", "D", Generate | ResearchRun, HelpSection::Generate,
         "concrete : plus grand diamètre, {range}, au moins --dmin (défaut 16)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.generate.request.maxDiameter = Length(r, v);
         }},
        {"--fraction", "PCT", Generate | ResearchRun, HelpSection::Generate,
         "concrete : fraction volumique des granulats en %, {range}\n"
         "(défaut 40)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.generate.request.fraction = Share(r, v);
         }},
        {"--itz", "E", Generate | ResearchRun, HelpSection::Generate,
         "concrete : épaisseur de l'auréole de transition (ITZ) autour de\n"
         "chaque granulat, en cellules, {range} (défaut 1)",
         [](const OptionRow& r, const std::string& v, P& p) {
             p.generate.request.itz = Length(r, v);
         }},
    };
    return rows;
}

// Returns null for an unknown name and also for an option of another command: --size is found for
// generate and not for a run. The pointer refers to the static table, so callers may keep it. With
// BothRuns, a row of either kind of run matches.
const OptionRow* FindOption(std::string_view name, Command command) {
    for (const OptionRow& row : Options()) {
        if (row.name == name && row.In(command)) {
            return &row;
        }
    }
    return nullptr;
}

// The options of the table that pass keep, as a JoinedList.
template <typename Keep>
std::string OptionList(Keep keep, const char* lastSeparator) {
    std::vector<std::string_view> names;
    for (const OptionRow& row : Options()) {
        if (keep(row)) {
            names.push_back(row.name);
        }
    }
    return JoinedList(names, lastSeparator);
}

// An exact comparison, not In(): an option that another command takes as well does not count. It
// selects --walk-seed, --csv, --bmp and --save-specimen.
bool OnlyPlainRuns(const OptionRow& row) {
    return row.commands == PlainRun;
}

// An image fixes the lattice's size and porosity, and the options that read it need one.
void CheckSpecimenCombinations(const RunOptions& o, const std::set<std::string_view>& given) {
    // Without an image only this first part applies: the options that read one are refused and the
    // function returns. The rules after it may therefore assume a specimen.
    if (o.specimenPath.empty()) {
        // A concrete drawn by --generate is read by its phases, as its image would be.
        const bool drawnConcrete = o.generator && o.generator->kind == GeneratorKind::Concrete;
        for (const char* reading :
             {"--pore", "--threshold", "--phases", "--direction", "--raw-size"}) {
            // CheckGeneratedLattices has already required --phases of a concrete, so refusing it
            // here would leave that kind unusable.
            if (drawnConcrete && std::string_view(reading) == "--phases") {
                continue;
            }
            // The set of given names is asked and not the values, because a value may equal its
            // default: --pore bright changes nothing in the options and is still refused without
            // an image.
            if (given.count(reading) != 0) {
                throw Failure{std::string(reading) + " ne s'applique qu'avec --specimen"};
            }
        }
        return;
    }
    if (given.count("--phases") != 0) {
        for (const char* split : {"--pore", "--threshold"}) {
            if (given.count(split) != 0) {
                throw Failure{std::string(split) +
                              " et --phases s'excluent : la table dit de chaque niveau sa phase"};
            }
        }
    }
    // A volume gives the layers, which a --layers that says the same may repeat.
    for (const char* size : {"--rows", "--columns"}) {
        // A size written by the user would compete with the image's own, so it is refused even
        // when the two agree.
        if (given.count(size) != 0) {
            throw Failure{std::string(size) +
                          " et --specimen s'excluent : l'image fixe la taille du réseau"};
        }
    }
    // The walk crosses the specimen one way; the reference is solved along every axis.
    if (o.allDirections && (o.walk == WalkKind::Breakthrough || !o.reference)) {
        throw Failure{
            "--direction all demande --reference, et --walk none ou tracer : la marche traverse "
            "l'éprouvette dans une seule direction, seuls la référence et les traceurs se "
            "calculent selon chaque axe"};
    }
    // The ions are a property of the reservoir, so sweeping them leaves the image as it is; the
    // other variables are a size or the porosity.
    if (o.sweep && o.sweep->variable != Sweep::Variable::Ions) {
        throw Failure{"--sweep " + SweepVariableName(o.sweep->variable) +
                      "=… et --specimen s'excluent : l'image fixe la taille et la porosité du "
                      "réseau (seul --sweep ions=… s'y applique)"};
    }
}

// The field file is one replica's of one point.
void CheckField(const RunOptions& o) {
    if (o.fieldReplica) {
        if (o.fieldPath.empty()) {
            throw Failure{"--field-replica demande --field"};
        }
        // Replicas count from 0 and there is one by default: without --replicas only 0 is
        // accepted, and --replicas 4 admits 0 to 3.
        const int last = o.replicas.value_or(1) - 1;
        if (*o.fieldReplica > last) {
            throw Failure{"--field-replica : " + std::to_string(*o.fieldReplica) +
                          " est hors limites (0 à " + std::to_string(last) + ", les répliques)"};
        }
    }
    // A sweep of a single point needs no --point, since the choice is already made.
    if (!o.fieldPath.empty() && PointCount(o.sweep) > 1 && !o.point) {
        throw Failure{
            "--field écrit le champ d'un seul point : avec --sweep, choisissez-le avec --point"};
    }
}

// What a tracer walk takes and leaves: its walkers, none of the breakthrough walk's window or
// occupancy field, a plot style its figure draws (unless the survey of --subvolumes is drawn), and
// replicas whose groups a line can hold.
void CheckTracer(const RunOptions& o, const std::set<std::string_view>& given) {
    if (o.walk != WalkKind::Tracer) {
        // Asked by name, so --walkers is refused even when its value is the default one.
        if (given.count("--walkers") != 0) {
            throw Failure{"--walkers demande --walk tracer"};
        }
        return;
    }
    for (const char* breakthrough : {"--window", "--field", "--field-replica"}) {
        if (given.count(breakthrough) != 0) {
            throw Failure{std::string(breakthrough) +
                          " et --walk tracer s'excluent : les traceurs n'ont ni fenêtre ni "
                          "occupation, leur estimation lit la seconde moitié de leur marche"};
        }
    }
    // With --subvolumes the figure is the survey's, which draws any style.
    if (std::string refusal = TracerPlotRefusal(o.plotStyle); !refusal.empty() && !o.subvolumes) {
        throw Failure{refusal};
    }
    // D is read over the second half of the walk: it needs two ticks at least.
    if (o.ticks && *o.ticks < 2) {
        throw Failure{"--ticks : " + std::to_string(*o.ticks) +
                      " avec --walk tracer, qui lit D sur la seconde moitié de sa marche : au "
                      "moins 2 pas"};
    }
    // The message can read *o.replicas without a test: an absent value counts as 1, which a limit
    // of at least 1 lets through.
    if (o.replicas.value_or(1) > RunLimits::MaxTracerReplicas) {
        throw Failure{"--replicas : " + std::to_string(*o.replicas) +
                      " est hors limites avec --walk tracer (" +
                      IntegerRange{RunLimits::MinReplicas, RunLimits::MaxTracerReplicas}.Text() +
                      ")"};
    }
}

// The rules between options, checked once all are read.
void CheckCombinations(const RunOptions& o, const std::set<std::string_view>& given) {
    if (o.Research()) {
        // Walks the table instead of a fixed list, so a new row marked PlainRun alone is refused
        // in research runs with no change here. The message lists the options that select research
        // from the same table.
        for (const OptionRow& row : Options()) {
            if (OnlyPlainRuns(row) && given.count(row.name) != 0) {
                throw Failure{
                    std::string(row.name) + " ne s'applique qu'à un essai simple, pas avec " +
                    OptionList([](const OptionRow& r) { return r.SelectsResearch(); }, " ou ")};
            }
        }
    }
    // Both would set the same variable. Other settings may be fixed beside the sweep: --sweep
    // ions=… goes with --rows, not with --ions.
    if (o.sweep && given.count(SweptOption(o.sweep->variable)) != 0) {
        throw Failure{SweptOption(o.sweep->variable) + " et --sweep " +
                      SweepVariableName(o.sweep->variable) + "=… s'excluent"};
    }
    CheckSpecimenCombinations(o, given);
    // A diffusivity in m²/s cannot be related to the lattice without the side of a cell in metres.
    // The reverse is allowed: --cell-size alone uses the default diffusivity.
    if (o.freeDiffusivity && !o.cellSize) {
        throw Failure{"--free-diffusivity demande --cell-size, qui fixe l'échelle des longueurs"};
    }
    if (o.sides == Sides::Periodic && o.walk == WalkKind::Breakthrough) {
        throw Failure{
            "--sides periodic demande --walk none ou tracer : la marche a des parois, seuls la "
            "référence, la percolation et les traceurs joignent les faces opposées"};
    }
    // Any --ticks counts, auto included, since the test is on the name and not on the value.
    if (o.walk == WalkKind::None && given.count("--ticks") != 0) {
        throw Failure{"--walk none et --ticks s'excluent : sans marche, aucun pas n'est simulé"};
    }
    CheckTracer(o, given);
    if (o.subvolumes && (o.specimenPath.empty() || !o.reference)) {
        throw Failure{
            "--subvolumes demande --specimen et --reference : les blocs sont ceux d'une "
            "éprouvette, et chacun donne sa référence"};
    }
    // Research is known only after the last option, which is why --ticks auto is accepted as it is
    // read and refused here for a plain run.
    if (o.ticksAuto && !o.Research()) {
        throw Failure{"--ticks auto ne s'applique qu'à un essai de recherche (" +
                      OptionList([](const OptionRow& r) { return r.SelectsResearch(); }, " ou ") +
                      ")"};
    }
    // An empty refusal means that the run is accepted; LatticeRefusal, GeneratorRefusal and
    // SpecimenSizeRefusal are read in the same way.
    if (std::string refusal = SharedRunRefusal(o); !refusal.empty()) {
        throw Failure{refusal};
    }
    // A specimen's layers are known once it is read, and checked then (UseSpecimen).
    if (o.specimenPath.empty()) {
        if (std::string refusal = LatticeRefusal(o); !refusal.empty()) {
            throw Failure{refusal};
        }
    }
    CheckField(o);
    if (o.point) {
        if (!o.seed) {
            throw Failure{
                "--point demande --seed, pour que chaque processus tire les mêmes graines"};
        }
        // Points are numbered from 0: a sweep of nine points admits 0 to 8.
        const int last = PointCount(o.sweep) - 1;
        // The lower bound needs its test too, because ParsePoint lets negative numbers through.
        if (*o.point < 0 || *o.point > last) {
            throw Failure{"--point : " + std::to_string(*o.point) + " est hors limites (0 à " +
                          std::to_string(last) + ")"};
        }
    }
}

// The file a path names once its links are followed as open(2) follows them: a link to a file
// that does not exist yet names that file.
std::filesystem::path FollowedPath(const std::string& path) {
    namespace fs = std::filesystem;
    // The overloads that take an error code are used throughout, so an unreadable folder or a
    // missing file does not end in an exception; the function then makes do with the path it has
    // reached.
    std::error_code error;
    fs::path current = fs::absolute(path, error);
    // The kernel gives up after 40 links; so does this, and the write reports the loop.
    for (int link = 0; link < 40 && fs::is_symlink(current, error); ++link) {
        const fs::path target = fs::read_symlink(current, error);
        if (error) {
            break;
        }
        // A relative target counts from the folder of the link and not from the working directory:
        // /a/b/link pointing to ../c leads to /a/b/../c, which the normalisation below turns into
        // /a/c when b is a real folder.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    // weakly_canonical resolves the part of the path that exists and keeps the rest, so an output
    // that has yet to be created still gets a form that can be compared.
    const fs::path full = fs::weakly_canonical(current, error);
    // If the folders cannot be read, the path is only tidied as text, which still matches two
    // spellings such as a/./b and a/b.
    return error ? current.lexically_normal() : full;
}

// Two names of one file: the same path, the same file reached through links, or two hard links
// (same device and inode). A character device (/dev/null, a terminal) takes one output after
// another without losing the first, so it is never one file for this.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // Testing a alone is enough: if b names the same device, then a is a character device as well.
    if (std::filesystem::is_character_file(a, error)) {
        return false;
    }
    // The three tests complete each other. equivalent compares existing files and finds hard
    // links, but answers false when a file is missing; FollowedPath covers outputs that do not
    // exist yet and are reached by different spellings or links.
    return a == b || std::filesystem::equivalent(a, b, error) || FollowedPath(a) == FollowedPath(b);
}

// At most one output to standard output, and then nothing else printed there; no two outputs
// to one file, where the second would replace the first.
void CheckOutputs(const ParsedCommandLine& parsed) {
    const auto& outputs = parsed.outputFiles;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& [option, path] = outputs[i];
        const std::string name(option);
        // Goes through every output of the command, so --json is refused beside - whichever option
        // names it.
        if (path == StandardOutput && parsed.options.json) {
            throw Failure{name + " - et --json écrivent tous deux sur la sortie standard"};
        }
        // Comparing each output with those before it covers each pair once, and lets the message
        // name the options in the order of the list.
        for (std::size_t j = 0; j < i; ++j) {
            const std::string earlier(outputs[j].first);
            if (path == StandardOutput && outputs[j].second == StandardOutput) {
                throw Failure{earlier + " - et " + name +
                              " - écrivent tous deux sur la sortie standard : une seule sortie "
                              "peut y aller"};
            }
            // The marker of standard output is no file name and must not be looked up on the disk;
            // two of them have been refused just above.
            if (path != StandardOutput && SameFile(path, outputs[j].second)) {
                throw Failure{earlier + " et " + name + " écrivent dans le même fichier " +
                              Quoted(path)};
            }
        }
    }
}

// Reads `--name value` and `--name=value` for a run or for merge; any other word is a file to
// merge. Stops at --help or --version.
void ReadOptions(const std::vector<std::string>& arguments, std::size_t first, Command command,
                 ParsedCommandLine& parsed, std::set<std::string_view>& given) {
    // The caller has set the action of its command. When a row's apply changes it, the loop ends,
    // so the words after --help are not looked at, wrong or not.
    const P::Action action = parsed.action;
    for (std::size_t i = first; i < arguments.size() && parsed.action == action; ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        // Words that begin with -- are cut at their first =, and the value keeps later ones:
        // --sweep=ions=10:50:10 gives --sweep and ions=10:50:10. An input of merge such as
        // a=b.json has no leading dashes and stays whole.
        if (const auto equals = name.find('=');
            name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (name == "-h" && !value) {
            name = "--help";  // the usual short spelling
        }
        const OptionRow* row = FindOption(name, command);
        // For merge, an unknown word is a file unless it starts with a dash and has more after it.
        // A lone - counts as an input too, while --rows is refused as an option that merge does
        // not take.
        if (command == Merge && !row && (name.size() <= 1 || name[0] != '-')) {
            parsed.merge.inputs.push_back(arguments[i]);
            continue;
        }
        // A bare option with a value attached, such as --json=1, is refused with the same message
        // as an unknown one.
        if (!row || (value && !row->TakesValue())) {
            if (command == Merge) {
                throw Failure{
                    "merge : option inconnue : " + Printable(arguments[i]) + " (merge accepte " +
                    OptionList([](const OptionRow& r) { return r.In(Merge) && r.name != "--help"; },
                               " et ") +
                    ")"};
            }
            throw Failure{"option inconnue : " + Printable(arguments[i]) + " (voir --help)"};
        }
        // value is set but empty after --csv=, so that form is not reported as missing here; Path
        // refuses it later.
        if (row->TakesValue() && !value) {
            if (i + 1 >= arguments.size()) {
                throw Failure{name + " attend une valeur (voir --help)"};
            }
            // The next word is taken whatever it looks like, which is what lets --point -1 reach
            // its own check. It also means that in --csv --json the second word becomes the file's
            // name. The increment keeps the loop from reading the word again as an option.
            value = arguments[++i];
        }
        row->apply(*row, value.value_or(std::string()), parsed);
        // The row's name is stored and not the local name: the set holds views, and the local
        // string ends with this turn of the loop. It also records -h under --help.
        given.insert(row->name);
        // One option that only research runs take is enough, and no later option undoes it.
        parsed.options.research = parsed.options.research || row->SelectsResearch();
    }
}

// Reads from the second word on, the first being merge itself. The rows are shared with runs and
// write into parsed.options, so the values that merge uses are copied into parsed.merge at the
// end.
ParsedCommandLine ParseMergeArguments(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    parsed.action = P::Action::Merge;
    std::set<std::string_view> given;
    ReadOptions(arguments, 1, Merge, parsed, given);
    // After --help the outputs are not checked, so a line with a clash still shows the help.
    if (parsed.action == P::Action::Merge) {
        CheckOutputs(parsed);
    }
    parsed.merge.outPath = parsed.options.outPath;
    parsed.merge.plotPath = parsed.options.plotPath;
    parsed.merge.plotStyle = parsed.options.plotStyle;
    parsed.merge.json = parsed.options.json;
    return parsed;
}

// Which kinds of microstructure take the options of generate that not all of them take.
struct KindOption {
    std::string_view option;
    // The kinds that accept the option; the message of a refusal lists them in this order.
    std::vector<GeneratorKind> kinds;
};

const std::vector<KindOption>& KindOptions() {
    using K = GeneratorKind;
    // Options that suit every kind, such as --size and --seed, are absent and thus never refused
    // for their kind. A new option that suits only some kinds needs its line here as well as in
    // Options().
    static const std::vector<KindOption> table = {
        {"--porosity", {K::Boolean, K::Field}},
        {"--radius", {K::Boolean}},
        {"--grains-are-pores", {K::Boolean}},
        {"--correlation", {K::Field}},
        {"--dmin", {K::Concrete}},
        {"--dmax", {K::Concrete}},
        {"--fraction", {K::Concrete}},
        {"--itz", {K::Concrete}},
    };
    return table;
}

// GeneratorNames must keep the order of GeneratorKind, because names are found from kinds by
// position here, and kinds from names when the command line is read.
std::string_view KindName(GeneratorKind kind) {
    return GeneratorNames[static_cast<std::size_t>(kind)];
}

// The options of another kind of generator than request's are refused, naming theirs.
void CheckKindOptions(const GeneratorRequest& request, const std::set<std::string_view>& given) {
    for (const KindOption& row : KindOptions()) {
        // For example, generate field --radius 4 is refused: the row of --radius lists Boolean
        // alone, and the message names boolean as the kind that takes it. A run with --generate
        // concrete refuses --porosity by the same table.
        if (given.count(row.option) != 0 &&
            std::find(row.kinds.begin(), row.kinds.end(), request.kind) == row.kinds.end()) {
            std::vector<std::string_view> names;
            for (const GeneratorKind kind : row.kinds) {
                names.push_back(KindName(kind));
            }
            throw Failure{std::string(row.option) + " ne s'applique pas à generate " +
                          std::string(KindName(request.kind)) + " (seulement à " +
                          JoinedList(names, " et ") + ")"};
        }
    }
}

// The options of another kind come first, so that a misplaced option is named before a missing
// --out or a size that does not fit.
void CheckGenerate(const ParsedCommandLine& parsed, const std::set<std::string_view>& given) {
    const GeneratorRequest& request = parsed.generate.request;
    CheckKindOptions(request, given);
    if (parsed.generate.outPath.empty()) {
        throw Failure{"generate demande --out FICHIER, l'image à écrire"};
    }
    if (parsed.generate.outPath == StandardOutput) {
        throw Failure{
            "generate --out : la sortie standard ne peut recevoir l'image, donnez un "
            "nom de fichier"};
    }
    // ReadGeneratedSize has checked each side alone; this checks the whole against the limits of a
    // specimen, with the flow along the columns, so that --specimen can read the image back.
    if (std::string refusal = SpecimenSizeRefusal(request.width, request.height, request.pages,
                                                  FlowDirection::X, LatticeSpecimenLimits());
        !refusal.empty()) {
        throw Failure{"--size : " + refusal};
    }
    if (std::string refusal = GeneratorRefusal(request); !refusal.empty()) {
        throw Failure{refusal};
    }
}

// generate KIND [options]: the options of the Generate rows, then the run's seed, jobs and
// outputs given to the request.
ParsedCommandLine ParseGenerateArguments(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    parsed.action = P::Action::Generate;
    const std::vector<std::string_view> kinds(std::begin(GeneratorNames), std::end(GeneratorNames));
    std::size_t first = 1;
    // Tested before the kind, because --help in that place would otherwise be refused as an
    // unknown kind.
    if (arguments.size() > 1 && (arguments[1] == "--help" || arguments[1] == "-h")) {
        parsed.action = P::Action::Help;
        return parsed;
    }
    // A missing kind and an unknown one both end as kinds.end() and share one message, which
    // quotes the word only if there was one.
    const auto kind =
        arguments.size() > 1 ? std::find(kinds.begin(), kinds.end(), arguments[1]) : kinds.end();
    if (kind == kinds.end()) {
        throw Failure{"generate attend le genre de microstructure, " + JoinedList(kinds, " ou ") +
                      (arguments.size() > 1 ? ", pas " + Quoted(arguments[1]) : std::string())};
    }
    ++first;
    GeneratorRequest& request = parsed.generate.request;
    // The position among the names is the enumerator's value, so boolean, field and concrete
    // follow the order of GeneratorKind.
    request.kind = static_cast<GeneratorKind>(kind - kinds.begin());
    std::set<std::string_view> given;
    ReadOptions(arguments, first, Generate, parsed, given);
    // Only --help changes the action here. Returning before the checks lets generate field --help
    // answer without the --out that CheckGenerate demands.
    if (parsed.action != P::Action::Generate) {
        return parsed;
    }
    CheckGenerate(parsed, given);
    // --seed and --jobs are rows shared with runs and were stored in parsed.options. Here they
    // move to the request, with their defaults filled in: the time for the seed, the available
    // cores for the threads.
    request.seed = SeedOrTime(parsed.options.seed);
    request.threads = parsed.options.jobs.value_or(AvailableCores());
    parsed.generate.json = parsed.options.json;
    parsed.generate.quiet = parsed.options.quiet;
    return parsed;
}

// --generate: the generator's own options go with it, of its kind, and give it its request.
void CheckGeneratedLattices(ParsedCommandLine& parsed, const std::set<std::string_view>& given) {
    RunOptions& o = parsed.options;
    if (!o.generator) {
        for (const KindOption& row : KindOptions()) {
            // --porosity is an option of runs in its own right, so it is left out of this refusal.
            // The others mean nothing in a run that draws no microstructure.
            if (row.option != "--porosity" && given.count(row.option) != 0) {
                throw Failure{std::string(row.option) + " demande --generate (ou generate)"};
            }
        }
        return;
    }
    if (!o.specimenPath.empty()) {
        throw Failure{
            "--generate et --specimen s'excluent : l'un tire la microstructure, "
            "l'autre la lit"};
    }
    const GeneratorKind kind = o.generator->kind;
    // Refuses both mismatches at once: a concrete without a table of phases, and a table with
    // another kind. --specimen has been ruled out above, so the table could only belong to the
    // generator.
    if ((kind == GeneratorKind::Concrete) != !o.phaseRule.phases.empty()) {
        throw Failure{kind == GeneratorKind::Concrete
                          ? "--generate concrete demande --phases, qui donne sa diffusivité à "
                            "chacun de ses niveaux (0 granulat, 128 ITZ, 255 pâte)"
                          : "--phases ne s'applique qu'avec --specimen ou --generate concrete"};
    }
    // --generate stored the kind in options.generator while the other options filled
    // generate.request. The kind has to join the request before CheckKindOptions reads it, and the
    // complete request is then copied back for the run.
    parsed.generate.request.kind = kind;
    CheckKindOptions(parsed.generate.request, given);
    *o.generator = parsed.generate.request;
    // Every point of the sweep is tried, since a swept size or porosity can leave the generator's
    // limits halfway. The refusal then comes before anything is simulated.
    for (int point = 0; point < PointCount(o.sweep); ++point) {
        const SimSettings settings = PointSettings(o.settings, o.sweep, point);
        if (const std::string refusal =
                GeneratorRefusal(GeneratedFor(*o.generator, settings, 1, 1));
            !refusal.empty()) {
            throw Failure{"--generate : " + refusal};
        }
    }
}

// Reads from the first word on, as a run has no command word. The defaults are set before the
// options, which overwrite them.
ParsedCommandLine ParseRunArguments(const std::vector<std::string>& arguments, int ranks,
                                    int ranksOnNode) {
    ParsedCommandLine parsed;
    parsed.options.ranks = ranks;
    parsed.options.ranksOnNode = ranksOnNode;
    SetDefaultSettings(parsed.options.settings);
    std::set<std::string_view> given;
    ReadOptions(arguments, 0, BothRuns, parsed, given);
    SimSettings& settings = parsed.options.settings;
    // A sweep of the layers takes the default moves of its first point.
    const std::optional<Sweep>& sweep = parsed.options.sweep;
    // Settled only now because the default depends on the layers, which may follow --moves on the
    // line: 8 for one layer, 6 for several. With --sweep layers=4:8:2 the default is that of 4
    // layers, although settings.layers keeps its own value.
    settings.moves = parsed.options.moves.value_or(DefaultMoves(
        sweep && sweep->variable == Sweep::Variable::Layers ? sweep->from : settings.layers));
    // --help and --version skip the checks, so they answer even beside options that exclude each
    // other.
    if (parsed.action == P::Action::Run) {
        // Comes first so that the later checks find options.generator with its complete request
        // and not just its kind.
        CheckGeneratedLattices(parsed, given);
        CheckCombinations(parsed.options, given);
        CheckOutputs(parsed);
    }
    return parsed;
}

// Replaces the first occurrence only and leaves a text without it unchanged, so a help text may
// use each placeholder once at most.
void Replace(std::string& text, std::string_view what, const std::string& by) {
    if (const auto at = text.find(what); at != std::string::npos) {
        text.replace(at, what.size(), by);
    }
}

// The lines of --help for one section: the option and its value, then the text in a column.
std::string HelpLines(HelpSection section) {
    constexpr std::size_t TextColumn = 20;
    std::string lines;
    for (const OptionRow& row : Options()) {
        if (row.section != section) {
            continue;
        }
        std::string text(row.help);
        std::string range = SettingRange(row.name).Text();
        // The range in hundredths is looked up only for a text that shows one: --size and --out
        // are in this section too and have no entry in GenerateRanges.
        if (section == HelpSection::Generate && text.find("{range}") != std::string::npos) {
            const IntegerRange counts = GenerateCounts(row.name);
            range = DecimalText(counts.low, GenerateDecimals) + " à " +
                    DecimalText(counts.high, GenerateDecimals);
        } else if (SettingRange(row.name).step > 1) {
            range += ", multiple de " + std::to_string(SettingRange(row.name).step);
        }
        Replace(text, "{range}", range);
        Replace(text, "{reservoir and exit}", std::to_string(FirstSpecimenColumn));
        Replace(text, "{phases}", std::to_string(MaxPhases));
        std::string head = "  ";
        head += row.name;
        if (row.TakesValue()) {
            head += ' ';
            head += row.valueName;
        }
        // At least one blank follows the option, even when it passes the column: "  --rows R" has
        // 10 characters and is padded to 20, while "  --save-specimen FICHIER" has 25 and gets 26.
        head.resize(std::max(head.size() + 1, TextColumn), ' ');
        for (const std::string& line : SplitAt(text, '\n')) {
            lines += head + line + "\n";
            // From the second line on, blanks take the place of the option, so the text continues
            // in its column.
            head.assign(TextColumn, ' ');
        }
    }
    return lines;
}

}  // namespace

// Describes options of runs alone: a name that only generate or merge knows gives nullopt, as an
// unknown one does. For --porosity the row found is the run's and not generate's.
std::optional<OptionUse> FindOptionUse(std::string_view option) {
    const OptionRow* row = FindOption(option, BothRuns);
    if (row == nullptr) {
        return std::nullopt;
    }
    return OptionUse{row->TakesValue(), row->In(PlainRun), row->SelectsResearch()};
}

// Lists names in the order of the table, without duplicates: of the two rows of --porosity and of
// --out, only one belongs to runs. The views stay valid as long as the table does.
std::vector<std::string_view> RunOptionNames() {
    std::vector<std::string_view> names;
    for (const OptionRow& row : Options()) {
        if (row.In(BothRuns)) {
            names.push_back(row.name);
        }
    }
    return names;
}

// The first word alone decides the command, so merge after an option is read as part of a run.
// Refusals do not leave as exceptions: they come back as a result whose action is Error.
ParsedCommandLine ParseBatchArguments(const std::vector<std::string>& arguments, int ranks,
                                      int ranksOnNode) {
    try {
        const bool command =
            !arguments.empty() && (arguments[0] == "merge" || arguments[0] == "generate");
        // Tested before the command's own options are read, so under several processes even merge
        // --help gets this refusal.
        if (command && ranks > 1) {
            throw Failure{
                arguments[0] +
                " ne se partage pas entre processus MPI : lancez-le seul, sans mpirun ni srun"};
        }
        if (!arguments.empty() && arguments[0] == "merge") {
            return ParseMergeArguments(arguments);
        }
        if (!arguments.empty() && arguments[0] == "generate") {
            return ParseGenerateArguments(arguments);
        }
        return ParseRunArguments(arguments, ranks, ranksOnNode);
    } catch (const Failure& failure) {
        // A fresh result replaces the one being filled, so nothing read before the refusal reaches
        // the caller.
        ParsedCommandLine parsed;
        parsed.action = P::Action::Error;
        parsed.error = failure.message;
        return parsed;
    }
}

// The lists of options, their ranges and the options of plain runs come from the table at each
// call. The usage lines and the paragraphs on generate, merge, MPI and exit codes are fixed text,
// to be changed by hand along with the behaviour they describe.
std::string HelpText() {
    return R"(Usage : quellane-batch [options]
        quellane-batch merge [--out FICHIER.csv] [--plot FICHIER.svg] [--plot-scale linear|log]
                             [--plot-quantity Q] [--json] [FICHIER...]
        quellane-batch generate boolean|field|concrete --out FICHIER [options]

Simule la diffusion d'ions à travers un béton poreux, sans fenêtre, et estime le
coefficient de diffusion à partir du flux d'ions qui traversent l'éprouvette.

Options :
)" + HelpLines(HelpSection::Run) +
           R"(
Éprouvette lue dans une image segmentée :
)" + HelpLines(HelpSection::Specimen) +
           R"(
Essais de recherche (répliques, balayages, incertitudes) :
)" + HelpLines(HelpSection::Research) +
           "  Avec ces options, --json écrit un objet JSON par point ; ne s'appliquent qu'à un\n"
           "  essai simple : " +
           OptionList(OnlyPlainRuns, " et ") + R"(.

Un fichier de sortie « - » est la sortie standard : il y est écrit à la place des lignes de
  résultat ; une seule sortie à la fois peut y aller, et pas avec --json.

generate : écrit une microstructure tirée d'une graine (--seed, défaut l'heure ; --jobs),
  que --specimen relit ; chaque éprouvette est une période d'un milieu périodique :
  boolean : solide = réunion de disques (une couche) ou de sphères (un volume) de rayon
            donné qui se recouvrent, porosité visée en espérance (modèle booléen) ;
            --grains-are-pores en fait le pore ;
  field   : champ gaussien lissé (longueur de corrélation ℓ) seuillé à la porosité exacte ;
  concrete : granulats sans recouvrement (courbe de Fuller de --dmin à --dmax, addition
            séquentielle aléatoire des plus gros aux plus petits), auréole de transition
            (ITZ) autour de chacun, pâte ailleurs : niveaux 0 granulat, 128 ITZ, 255 pâte ;
            --specimen FICHIER --threshold 128 y lit la pâte et l'ITZ comme pore.
)" + HelpLines(HelpSection::Generate) +
           R"(
merge : lit les lignes JSON de points calculés séparément (fichiers ou entrée standard),
  vérifie qu'ils forment un balayage complet, et écrit le même CSV, le même SVG et les
  mêmes lignes que le balayage entier.

Sous mpirun -np P ou srun (programme construit avec MPI) : un essai de recherche partage
  chaque volume entre les P processus, chacun une tranche de ses couches (deux couches au
  moins par processus) ; la percolation, les porosités, la référence et la marche
  des traceurs donnent les octets d'un seul processus ; le processus 0 écrit les sorties,
  --field un fichier .pvti et un morceau .vti par processus. La marche de percée, les
  réseaux plans, --generate, --subvolumes et --point ne se partagent pas.

Codes de sortie : 0 succès, 1 fichier impossible à lire ou à écrire, 2 argument invalide.
)";
}
