/*
 * Draws a microstructure and delivers it as an image file, as grey levels in memory or directly as
 * a specimen, with a report in French or JSON. A GenerateCommand must be prepared before its pages
 * are filled, and its pages filled before Report, which reads the counts the microstructure holds.
 * Pages are written later, when the output is committed, through the writer that WriteInto leaves
 * there. GenerateSpecimen does the same preparation and filling on a microstructure of its own,
 * without a file. Failures leave as CommandRefusal, or as OutOfMemory where Allocating wraps the
 * work.
 */
#include "research/GenerateCommand.h"

#include <cstdio>

#include "research/BatchRun.h"
#include "research/Printable.h"
#include "specimen/Specimen.h"

namespace {

// A fraction in percent with two decimals, the French way ("49,87 %").
std::string PercentText(double fraction) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", 100.0 * fraction);
    std::string written(text);
    // In the C locale "%.2f" prints a point for any finite number, so the search needs no check,
    // unlike LengthText, where "%g" drops the point of a whole number.
    written[written.find('.')] = ',';
    return written;
}

// An empty whole reads "0,00 %" rather than dividing by zero.
std::string Fraction(std::int64_t part, std::int64_t whole) {
    return whole > 0 ? PercentText(static_cast<double>(part) / static_cast<double>(whole))
                     : PercentText(0.0);
}

// A length in cells with a decimal comma and no needless zeros: 2.5 gives "2,5" and 12.0 gives
// "12".
std::string LengthText(double cells) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", cells);
    std::string written(text);
    if (const auto point = written.find('.'); point != std::string::npos) {
        written[point] = ',';
    }
    return written;
}

// Rows come before columns, and the page count appears only for a volume: height 70, width 80 and
// one page give "70 × 80".
std::string SizeText(const GeneratorRequest& r) {
    std::string size = std::to_string(r.height) + " × " + std::to_string(r.width);
    return r.pages > 1 ? size + " × " + std::to_string(r.pages) : size;
}

// The line sets what was obtained beside what was asked for, so that a reader sees the gap left by
// the random draw. The return after the switch answers for a kind that none of the cases handles.
std::string TextLine(const GeneratorRequest& r, const GeneratedCounts& c, const std::string& path) {
    const std::string shape = r.pages > 1 ? "sphères" : "disques";
    std::string head = "Éprouvette " + SizeText(r) + " écrite dans " + Quoted(path) + ", graine " +
                       std::to_string(r.seed) + " : ";
    switch (r.kind) {
        case GeneratorKind::Boolean:
            return head + "modèle booléen de " + shape + " de rayon " + LengthText(r.radius) +
                   (r.grainsArePores ? " (pores)" : " (solide)") + ", porosité " +
                   Fraction(c.pore, c.cells) + " (attendue " + PercentText(r.porosity) + "), " +
                   std::to_string(c.grains) + " germes";
        case GeneratorKind::Field:
            return head + "champ gaussien de longueur de corrélation " + LengthText(r.correlation) +
                   ", porosité " + Fraction(c.pore, c.cells) + " (demandée " +
                   PercentText(r.porosity) + ")";
        // For a concrete, the pore count is that of the paste, here as in Json.
        case GeneratorKind::Concrete:
            return head + std::to_string(c.grains) + " granulats (" + shape + "), granulats " +
                   Fraction(c.solid, c.cells) + " (demandés " + PercentText(r.fraction) +
                   "), ITZ " + Fraction(c.itz, c.cells) + ", pâte " + Fraction(c.pore, c.cells) +
                   " (niveaux 0, 128 et 255)";
    }
    return head;
}

std::string ClassLine(const SizeClass& size) {
    return "  classe " + LengthText(size.fromDiameter) + " à " + LengthText(size.toDiameter) +
           " cellules : " + std::to_string(size.aggregates) + " granulats, " +
           std::to_string(size.placedCells) + " cellules sur " + std::to_string(size.targetCells) +
           " demandées";
}

std::string Json(const GeneratorRequest& r, const GeneratedCounts& c, const std::string& path) {
    // Fractions are over every cell of the image, which must therefore hold at least one.
    const auto share = [&c](std::int64_t part) {
        return JsonNumber(static_cast<double>(part) / static_cast<double>(c.cells));
    };
    std::string json = "{\"kind\":\"" + std::string(GeneratorNames[static_cast<int>(r.kind)]) +
                       "\",\"file\":" + JsonString(path);
    json += ",\"rows\":" + std::to_string(r.height) + ",\"columns\":" + std::to_string(r.width) +
            ",\"layers\":" + std::to_string(r.pages) + ",\"seed\":" + std::to_string(r.seed);
    json += ",\"cells\":" + std::to_string(c.cells) + ",\"grains\":" + std::to_string(c.grains);
    // A concrete has fractions and a list of size classes in place of a porosity, so its branch
    // closes the list and the object itself and returns.
    if (r.kind == GeneratorKind::Concrete) {
        json += ",\"targetFraction\":" + JsonNumber(r.fraction) +
                ",\"aggregateFraction\":" + share(c.solid) + ",\"itzFraction\":" + share(c.itz) +
                ",\"pasteFraction\":" + share(c.pore) + ",\"classes\":[";
        for (std::size_t k = 0; k < c.classes.size(); ++k) {
            const SizeClass& size = c.classes[k];
            json += std::string(k > 0 ? "," : "") + "{\"from\":" + JsonNumber(size.fromDiameter) +
                    ",\"to\":" + JsonNumber(size.toDiameter) +
                    ",\"targetCells\":" + std::to_string(size.targetCells) +
                    ",\"cells\":" + std::to_string(size.placedCells) +
                    ",\"aggregates\":" + std::to_string(size.aggregates) + "}";
        }
        return json + "]}";
    }
    return json + ",\"targetPorosity\":" + JsonNumber(r.porosity) +
           ",\"porosity\":" + share(c.pore) + "}";
}

}  // namespace

GenerateCommand::GenerateCommand(const GeneratorRequest& request)
    : generated(Allocating("la microstructure de " + SizeText(request) + " (--size)",
                           [&] { return MakeMicrostructure(request); })) {}

std::int64_t GenerateCommand::Work() const {
    // One unit for each page on top of the preparation, which the progress calls of WriteInto and
    // Levels must match to end exactly at this total.
    return generated->PreparationWork() + generated->Request().pages;
}

void GenerateCommand::Prepare(const GenerateProgress& progress) {
    // The microstructure answers a refusal as text, empty on success; it becomes an exception here
    // so that neither front goes on to fill pages.
    const std::string refusal =
        Allocating("la microstructure (--size)", [&] { return generated->Prepare(progress); });
    if (!refusal.empty()) {
        throw CommandRefusal{refusal};
    }
}

void GenerateCommand::WriteInto(CommandOutput& output, const GenerateProgress& progress) {
    // Runs at the commit, not now, and uses this object, which must live until then; progress is
    // captured by copy, so the caller's may go sooner.
    output.writer = [this, progress](int fd) {
        ImageOutput file = ImageOutput::OfFile(fd);
        const GeneratorRequest& r = generated->Request();
        const std::int64_t before = generated->PreparationWork();
        return WriteGreyPages(file, r.width, r.height, r.pages,
                              [&](int page, std::uint8_t* pixels) {
                                  generated->FillPage(page, pixels);
                                  if (progress) {
                                      // Pages count from 0, hence the + 1: after a preparation of
                                      // 10, three pages report 11, 12 and 13, the last being
                                      // Work().
                                      progress(before + page + 1, Work());
                                  }
                              });
    };
}

// Nothing here goes through Allocating, so running out of memory leaves as a plain std::bad_alloc.
Specimen GenerateSpecimen(const GeneratorRequest& request, const PhaseRule& rule) {
    const std::unique_ptr<Microstructure> generated = MakeMicrostructure(request);
    if (const std::string why = generated->Prepare({}); !why.empty()) {
        throw CommandRefusal{why};
    }
    SpecimenBuilder builder(rule, FlowDirection::X);
    builder.Begin(request.width, request.height, request.pages);
    // One buffer serves all the pages, each overwriting the one before once the builder has been
    // given it.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(request.width) *
                                     static_cast<std::size_t>(request.height));
    GreyImage page{request.width, request.height, 1, 255, {}};
    for (int k = 0; k < request.pages; ++k) {
        generated->FillPage(k, pixels.data());
        page.levels.assign(pixels.begin(), pixels.end());
        builder.AddPage(page);
    }
    SpecimenRead read = builder.Finish();
    if (!read.specimen) {
        throw CommandRefusal{read.error};
    }
    // The optional belongs to this function, so the specimen is moved out rather than copied.
    return std::move(*read.specimen);
}

std::vector<std::uint8_t> GenerateCommand::Levels(const GenerateProgress& progress) {
    const GeneratorRequest& r = generated->Request();
    // Widened before multiplying, so that a large volume's size and offsets do not overflow an
    // int.
    const std::size_t page = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
    std::vector<std::uint8_t> levels = Allocating("l'image de " + SizeText(r), [&] {
        return std::vector<std::uint8_t>(page * static_cast<std::size_t>(r.pages));
    });
    for (int k = 0; k < r.pages; ++k) {
        // Each page goes straight to its place in the result: with pages of 100 × 80, page 2
        // starts at byte 16000.
        generated->FillPage(k, levels.data() + page * static_cast<std::size_t>(k));
        if (progress) {
            progress(generated->PreparationWork() + k + 1, Work());
        }
    }
    return levels;
}

std::vector<std::string> GenerateCommand::Report(bool json, const std::string& path) const {
    const GeneratorRequest& r = generated->Request();
    const GeneratedCounts& c = generated->Counts();
    if (json) {
        return {Json(r, c, path)};
    }
    std::vector<std::string> lines = {TextLine(r, c, path)};
    // Text gives each size class its own line, while JSON keeps them within its single object;
    // without classes only the first line remains.
    for (const SizeClass& size : c.classes) {
        lines.push_back(ClassLine(size));
    }
    return lines;
}
