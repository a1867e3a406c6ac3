/*
 * Turns the text of a phase table into a list of phases, or into one refusal line prefixed with
 * --phases. The text is cut into trimmed entries, each entry is parsed and checked alone, then
 * compared with the phases already accepted; the first refusal ends the parse and drops them. The
 * entries are views into the caller's text, which must outlive the parse, while the resulting
 * phases own their names.
 */
#include "specimen/PhaseTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The brightest level of a 16-bit image.
constexpr std::uint32_t MaxLevel = 65535;

// Dropping '\r' lets lines ending in CRLF parse like those ending in LF.
std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The entries of the text: its lines (those starting with # left out), each split at commas.
std::vector<std::string_view> Entries(std::string_view text) {
    std::vector<std::string_view> entries;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trimmed(text.substr(0, end));
        // The last line may lack a newline: end is then the text's size, and the clamp keeps the
        // removal within the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Every comma yields an entry, even an empty one, so "0=solid:0," gives a second, empty
        // entry that ReadEntry refuses.
        for (std::string_view rest = line;;) {
            const std::size_t comma = rest.find(',');
            entries.push_back(Trimmed(rest.substr(0, comma)));
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
    }
    return entries;
}

// Succeeds only if the number takes up the whole text: "12a" stops at 'a' and fails, as does a
// value too large for Number. With an unsigned Number a minus sign fails too.
template <typename Number>
bool Whole(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string Quote(std::string_view text) {
    return "« " + std::string(text) + " »";
}

// One entry LEVEL=NAME:DIFFUSIVITY, or why it is refused.
std::string ReadEntry(std::string_view entry, Phase& phase) {
    // The first '=' and the last ':' bound the name, so a name may itself hold a colon:
    // "128=gel:a:0.5" gives level 128, name "gel:a" and diffusivity 0.5.
    const std::size_t equals = entry.find('=');
    const std::size_t colon = entry.rfind(':');
    if (equals == std::string_view::npos || colon == std::string_view::npos || colon < equals) {
        return "la phase " + Quote(entry) +
               " n'a pas la forme NIVEAU=NOM:DIFFUSIVITÉ (par exemple 128=gel:0.0025)";
    }
    if (!Whole(Trimmed(entry.substr(0, equals)), phase.level) || phase.level > MaxLevel) {
        return "la phase " + Quote(entry) + " : " + Quote(Trimmed(entry.substr(0, equals))) +
               " n'est pas un niveau de gris entier (0 à " + std::to_string(MaxLevel) + ")";
    }
    phase.name = std::string(Trimmed(entry.substr(equals + 1, colon - equals - 1)));
    if (phase.name.empty()) {
        return "la phase du niveau " + std::to_string(phase.level) + " n'a pas de nom";
    }
    const std::string_view number = Trimmed(entry.substr(colon + 1));
    // from_chars accepts "nan" and "inf"; a NaN would slip through the range test below, since
    // both its comparisons are false.
    if (!Whole(number, phase.diffusivity) || !std::isfinite(phase.diffusivity)) {
        return "la phase " + Quote(phase.name) + " : " + Quote(number) +
               " n'est pas une diffusivité relative (un nombre de 0 à 1)";
    }
    if (phase.diffusivity < 0.0 || phase.diffusivity > 1.0) {
        return "la phase " + Quote(phase.name) + " a la diffusivité " + std::string(number) +
               ", hors de 0 à 1 (une fraction de la diffusivité libre)";
    }
    return "";
}

}  // namespace

PhaseTableRead ParsePhaseTable(std::string_view text) {
    PhaseTableRead read;
    for (const std::string_view entry : Entries(text)) {
        Phase phase;
        if (std::string refusal = ReadEntry(entry, phase); !refusal.empty()) {
            return {{}, "--phases : " + refusal};
        }
        // Levels are compared as numbers, so "0" and "00" count as the same level.
        const auto same = [&phase](const Phase& p) { return p.level == phase.level; };
        if (std::find_if(read.phases.begin(), read.phases.end(), same) != read.phases.end()) {
            return {{},
                    "--phases : le niveau " + std::to_string(phase.level) + " est donné deux fois"};
        }
        read.phases.push_back(std::move(phase));
    }
    if (read.phases.empty()) {
        return {{}, "--phases : aucune phase (NIVEAU=NOM:DIFFUSIVITÉ, séparées par des virgules)"};
    }
    // Counted after the loop so that the message can give the full number of phases.
    if (read.phases.size() > static_cast<std::size_t>(MaxPhases)) {
        return {{},
                "--phases : " + std::to_string(read.phases.size()) +
                    " phases alors qu'une éprouvette en admet au plus " +
                    std::to_string(MaxPhases)};
    }
    return read;
}

// Both bounds are strict: a table of only 0 and 1 answers false, as does an empty one.
bool HasPartialPhase(const std::vector<Phase>& phases) {
    return std::any_of(phases.begin(), phases.end(),
                       [](const Phase& p) { return p.diffusivity > 0.0 && p.diffusivity < 1.0; });
}
