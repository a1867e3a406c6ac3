#include "research/LatticeField.h"

#include <bit>

#include "core/Lattice.h"
#include "research/BatchRun.h"

namespace {

// Base64 (RFC 4648, with padding) of the bytes put into it.
class Base64Text {
  public:
    explicit Base64Text(std::string& out) : text(out) {}

    void Put(std::uint8_t byte) {
        group = (group << 8) | std::uint32_t{byte};
        if (++pending == 3) {
            Emit(4);
            group = 0;
            pending = 0;
        }
    }
    template <typename Word>
    void PutLittleEndian(Word word) {
        for (std::size_t k = 0; k < sizeof word; ++k) {
            Put(static_cast<std::uint8_t>(word >> (8 * k)));
        }
    }
    // Pads the last group.
    void Finish() {
        if (pending == 0) {
            return;
        }
        const int kept = pending + 1;
        group <<= 8 * (3 - pending);
        Emit(kept);
        text.append(static_cast<std::size_t>(4 - kept), '=');
    }

  private:
    void Emit(int characters) {
        static constexpr char Alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int k = 0; k < characters; ++k) {
            text += Alphabet[(group >> (18 - 6 * k)) & 63];
        }
    }

    std::string& text;
    std::uint32_t group = 0;
    int pending = 0;
};

// Calls put with each lattice cell's index into the field's arrays, in the image's order: x
// (the column) fastest, then y (the row), then z (the layer).
template <typename Put>
void InImageOrder(const LatticeField& field, Put put) {
    const auto rows = static_cast<std::size_t>(field.rows);
    const auto columns = static_cast<std::size_t>(field.columns);
    for (std::size_t layer = 0; layer < static_cast<std::size_t>(field.layers); ++layer) {
        for (std::size_t row = 0; row < rows; ++row) {
            for (std::size_t column = 0; column < columns; ++column) {
                put((layer * rows + row) * columns + column);
            }
        }
    }
}

// One <DataArray> of cell data: type names the VTK type of the values, valueSize bytes each,
// and value gives each cell's.
template <typename Value>
void AppendArray(std::string& xml, const LatticeField& field, const char* name, const char* type,
                 std::size_t valueSize, Value value) {
    xml += "        <DataArray type=\"";
    xml += type;
    xml += "\" Name=\"";
    xml += name;
    xml += "\" format=\"binary\">\n          ";
    Base64Text text(xml);
    text.PutLittleEndian(static_cast<std::uint64_t>(field.phase.size() * valueSize));
    InImageOrder(field, [&](std::size_t cell) { text.PutLittleEndian(value(cell)); });
    text.Finish();
    xml += "\n        </DataArray>\n";
}

std::uint32_t Float32Bits(double value) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(value));
}

}  // namespace

LatticeField PhaseField(const CLattice& lattice) {
    LatticeField field;
    field.rows = lattice.rows;
    field.columns = lattice.columns;
    field.layers = lattice.layers;
    field.phase.reserve(static_cast<std::size_t>(lattice.rows) *
                        static_cast<std::size_t>(lattice.columns) *
                        static_cast<std::size_t>(lattice.layers));
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = 1; column <= lattice.columns; ++column) {
                field.phase.push_back(column <= ReservoirWidth    ? FieldPhase::Reservoir
                                      : column == lattice.columns ? FieldPhase::Exit
                                      : lattice.GetCell(row, column, layer) == CellSolid
                                          ? FieldPhase::Solid
                                          : FieldPhase::Pore);
            }
        }
    }
    return field;
}

std::string FieldVti(const LatticeField& field, std::optional<double> cellSize) {
    const std::string extent = "0 " + std::to_string(field.columns) + " 0 " +
                               std::to_string(field.rows) + " 0 " + std::to_string(field.layers);
    const std::string side = JsonNumber(cellSize.value_or(1.0));
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"LittleEndian\" "
        "header_type=\"UInt64\">\n"
        "  <ImageData WholeExtent=\"" +
        extent + "\" Origin=\"0 0 0\" Spacing=\"" + side + " " + side + " " + side +
        "\">\n"
        "    <Piece Extent=\"" +
        extent +
        "\">\n"
        "      <CellData Scalars=\"phase\">\n";
    AppendArray(xml, field, "phase", "UInt8", 1,
                [&](std::size_t cell) { return static_cast<std::uint8_t>(field.phase[cell]); });
    if (!field.occupancy.empty()) {
        AppendArray(xml, field, "occupancy", "Float32", 4,
                    [&](std::size_t cell) { return Float32Bits(field.occupancy[cell]); });
    }
    if (!field.concentration.empty()) {
        AppendArray(xml, field, "concentration", "Float32", 4,
                    [&](std::size_t cell) { return Float32Bits(field.concentration[cell]); });
    }
    for (const LatticeField::AxisConcentration& along : field.axisConcentrations) {
        AppendArray(xml, field, ("concentration_" + along.axis).c_str(), "Float32", 4,
                    [&](std::size_t cell) { return Float32Bits(along.values[cell]); });
    }
    xml +=
        "      </CellData>\n"
        "    </Piece>\n"
        "  </ImageData>\n"
        "</VTKFile>\n";
    return xml;
}
