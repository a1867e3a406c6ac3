/*
 * Gathers the point lines of split runs and joins them into one complete run. ReadMergeInputs
 * comes first: it pulls lines through LineReader and tags them with their origin. MergePointLines
 * then parses them, holds them to the plan of the first one, files the points by index and checks
 * that none is missing. Errors travel as strings, empty on success, and the first one met ends the
 * work.
 */
#include "research/Merge.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "research/PointJson.h"
#include "research/Printable.h"

namespace {

// Thrown and caught within one turn of MergePointLines' loop, so that a single handler puts the
// line's origin before the message.
struct Failure {
    std::string message;
};

// The lines of a stream, none longer than MaxMergeLineBytes: a stream with no line feed, such as
// /dev/zero on standard input, is read no further than that.
class LineReader {
  public:
    enum class Result { Line, End, TooLong, Failed };

    explicit LineReader(std::istream& stream) : in(stream) {}

    // The next line into text, without its line feed; TooLong once it passes the longest.
    Result Next(std::string& text) {
        // Collects a line that may span several buffers, refilling whenever the current one runs
        // out.
        text.clear();
        for (;;) {
            if (at == end && !Fill()) {
                // Reached when no more bytes come. Text already gathered is a last line without a
                // line feed, handed out as Line; the following call then reports End. A broken
                // stream is tested first, so a line cut short by a read error does not pass for a
                // whole one.
                return in.bad() ? Result::Failed : text.empty() ? Result::End : Result::Line;
            }
            const char* const begin = buffer.data() + at;
            const auto* const feed = static_cast<const char*>(std::memchr(begin, '\n', end - at));
            const std::size_t taken =
                feed != nullptr ? static_cast<std::size_t>(feed - begin) : end - at;
            // Tested before appending, so text never outgrows the limit; a line of exactly
            // MaxMergeLineBytes still passes. After TooLong the position stays inside the line, so
            // the caller must stop reading.
            if (text.size() + taken > MaxMergeLineBytes) {
                return Result::TooLong;
            }
            text.append(begin, taken);
            at += taken;
            if (feed != nullptr) {
                // Steps over the line feed, which would otherwise be found again as an empty line.
                ++at;
                return Result::Line;
            }
        }
    }

  private:
    // Goes by the count of bytes read, not the stream's state: a last, partly filled read sets the
    // fail flag yet delivers data. It overwrites the buffer, so it may run only once at has
    // reached end.
    bool Fill() {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        at = 0;
        end = static_cast<std::size_t>(in.gcount());
        return end > 0;
    }

    std::istream& in;
    std::vector<char> buffer = std::vector<char>(std::size_t{1} << 16);
    std::size_t at = 0;
    std::size_t end = 0;
};

// Reads the lines of in that are not blank into lines, each named name:number; source names in
// for a failure to read it.
std::string ReadLines(std::istream& in, const std::string& name, const std::string& source,
                      std::vector<JsonLine>& lines) {
    LineReader reader(in);
    std::string text;
    // Blank lines are numbered too, though not kept, so the number in a message matches the file.
    for (int number = 1;; ++number) {
        switch (reader.Next(text)) {
            case LineReader::Result::End:
                return "";
            case LineReader::Result::Failed:
                return "impossible de lire " + source;
            case LineReader::Result::TooLong:
                return name + ":" + std::to_string(number) + " : ligne de plus de " +
                       std::to_string(MaxMergeLineBytes >> 20) +
                       " Mio, plus longue que toute ligne de point";
            case LineReader::Result::Line:
                break;
        }
        // The carriage return counts as blank so that an empty line ending in CR LF is skipped; on
        // other lines it stays in the text.
        if (text.find_first_not_of(" \t\r") != std::string::npos) {
            lines.push_back({name + ":" + std::to_string(number), text});
        }
    }
}

// Compares the axis names alone, in order; lists of different lengths are unequal.
bool SameAxes(const ResearchPlan& a, const ResearchPlan& b) {
    return std::equal(
        a.axes.begin(), a.axes.end(), b.axes.begin(), b.axes.end(),
        [](const AxisSpecimen& p, const AxisSpecimen& q) { return p.axis == q.axis; });
}

// Leaves out ticks, which MergePointLines compares separately to give its own message. A setting
// added to ResearchPlan must be added here, or runs that differ in it would be merged.
bool SamePlan(const ResearchPlan& a, const ResearchPlan& b) {
    return SameAxes(a, b) && a.base == b.base && a.sweep == b.sweep && a.seed == b.seed &&
           a.replicas == b.replicas && a.window == b.window && a.reference == b.reference &&
           a.specimenPath == b.specimenPath && a.version == b.version && a.cellSize == b.cellSize &&
           a.freeDiffusivity == b.freeDiffusivity && a.sides == b.sides && a.walk == b.walk &&
           a.walkers == b.walkers && a.phases == b.phases && a.subvolumes == b.subvolumes &&
           a.generator == b.generator;
}

}  // namespace

std::string ReadMergeInputs(const std::vector<std::string>& inputs, std::vector<JsonLine>& lines) {
    if (inputs.empty()) {
        return ReadLines(std::cin, "entrée standard", "l'entrée standard", lines);
    }
    for (const std::string& input : inputs) {
        const std::string name = Printable(input);
        const std::string file = "le fichier " + Quoted(input);
        // Checked before opening: a FIFO would wait for a writer, a device need never end.
        std::error_code error;
        // The error_code form reports failures without throwing. It follows symbolic links, so a
        // link to a regular file is accepted.
        const std::filesystem::file_status status = std::filesystem::status(input, error);
        if (error || !std::filesystem::exists(status)) {
            return "impossible de lire " + file;
        }
        if (!std::filesystem::is_regular_file(status)) {
            return Quoted(input) +
                   " n'est pas un fichier ordinaire ; merge lit des fichiers ou l'entrée standard";
        }
        std::ifstream in(input, std::ios::binary);
        if (!in) {
            return "impossible de lire " + file;
        }
        // Lines read before a failure remain in lines, so the caller has to look at the answer
        // before using them.
        if (std::string failed = ReadLines(in, name, file, lines); !failed.empty()) {
            return failed;
        }
    }
    return "";
}

MergedRun MergePointLines(const std::vector<JsonLine>& lines) {
    MergedRun merged;
    std::optional<ResearchPlan> plan;
    std::map<int, ResearchPoint> points;
    for (const JsonLine& line : lines) {
        try {
            auto [linePlan, point, error] = ReadPointJson(line.text);
            if (!error.empty()) {
                throw Failure{error};
            }
            if (!plan) {
                // The first readable line sets the plan that later lines are measured against.
                plan = linePlan;
            } else if (!SamePlan(*plan, linePlan)) {
                throw Failure{
                    "ce point n'appartient pas au même essai que les précédents "
                    "(réglages, balayage, graine, répliques, fenêtre, référence, éprouvette, "
                    "axes, marche, traceurs, générateur, sous-volumes ou version)"};
            }
            if (linePlan.ticks != plan->ticks) {
                throw Failure{
                    "ce point n'a pas été simulé avec le même --ticks que les précédents"};
            }
            // emplace keeps the point already there. A repeated point with equal replicas is
            // therefore accepted once, which lets overlapping files be merged, while different
            // replicas stop the merge.
            const auto [existing, added] = points.emplace(point.index, point);
            if (!added && existing->second.replicas != point.replicas) {
                throw Failure{"le point " + std::to_string(point.index) +
                              " figure déjà avec d'autres résultats"};
            }
        } catch (const Failure& failure) {
            merged.error = line.where + " : " + failure.message;
            return merged;
        }
    }
    // Reached when there were no lines at all, since a line that fails returns earlier.
    if (!plan) {
        merged.error = "aucun point à fusionner";
        return merged;
    }
    // Walks the expected indices, so the result is in point order whatever the order of the lines.
    // With three points expected and 0 and 2 present, the error names 1 and the range 0 to 2.
    // merged.points may by then hold the points before the gap, so error must be checked first.
    for (int index = 0; index < plan->PointCount(); ++index) {
        const auto found = points.find(index);
        if (found == points.end()) {
            merged.error = "le point " + std::to_string(index) + " manque (points 0 à " +
                           std::to_string(plan->PointCount() - 1) + " attendus)";
            return merged;
        }
        merged.points.push_back(found->second);
    }
    merged.plan = *plan;
    return merged;
}
