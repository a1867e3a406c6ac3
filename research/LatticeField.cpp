/*
 * Builds per-cell arrays from a lattice and writes them as VTK XML text, either whole or cut into
 * layer ranges for several ranks. PhaseField fills the phase array, and callers may add the
 * measured arrays, an empty one meaning it is absent. FieldVti sends the arrays through
 * AppendArray, which encodes them straight onto the end of the growing XML string. For a shared
 * lattice, FieldLayers cuts the pieces that FieldVti can write, and FieldPvti writes the index
 * that names them by FieldPiecePath. The index declares the arrays through ArrayNames, which must
 * keep the names, types and order FieldVti uses.
 */
#include "research/LatticeField.h"

#include <bit>

#include "core/Lattice.h"
#include "research/BatchRun.h"
#include "research/SvgWriter.h"

namespace {

// Base64 (RFC 4648, with padding) of the bytes put into it.
class Base64Text {
  public:
    explicit Base64Text(std::string& out) : text(out) {}

    // Collects bytes, first byte highest, until three make a 24-bit group that four characters
    // carry. The bytes 0x4D 0x61 0x6E form 0x4D616E, whose six-bit parts 19, 22, 5 and 46 come out
    // as "TWFu".
    void Put(std::uint8_t byte) {
        group = (group << 8) | std::uint32_t{byte};
        if (++pending == 3) {
            Emit(4);
            group = 0;
            pending = 0;
        }
    }
    // Shifting, rather than copying the word's memory, gives the same byte order on any host: the
    // 32-bit word 0x01020304 goes out as 04 03 02 01.
    template <typename Word>
    void PutLittleEndian(Word word) {
        for (std::size_t k = 0; k < sizeof word; ++k) {
            Put(static_cast<std::uint8_t>(word >> (8 * k)));
        }
    }
    // Pads the last group.
    void Finish() {
        // A byte count divisible by three needs no padding; going on would add a stray character
        // and three "=".
        if (pending == 0) {
            return;
        }
        // One leftover byte needs two characters and two leftover bytes need three. The shift
        // moves them to the top of the 24 bits, where Emit starts reading: the lone byte 0x4D
        // becomes 0x4D0000, giving "TQ" and then "==". The state is not reset here, so this must
        // come once, after the last Put.
        const int kept = pending + 1;
        group <<= 8 * (3 - pending);
        Emit(kept);
        text.append(static_cast<std::size_t>(4 - kept), '=');
    }

  private:
    void Emit(int characters) {
        static constexpr char Alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Takes six bits at a time from bit 23 downwards, so a shortened call drops the low,
        // zero-filled end of the group.
        for (int k = 0; k < characters; ++k) {
            text += Alphabet[(group >> (18 - 6 * k)) & 63];
        }
    }

    // Held by reference: the characters land directly in the caller's string, which must outlive
    // this object and not be appended to by others before Finish.
    std::string& text;
    std::uint32_t group = 0;
    int pending = 0;
};

// Calls put with each lattice cell's index into the field's arrays, in the image's order: x
// (the column) fastest, then y (the row), then z (the layer).
template <typename Put>
void InImageOrder(const LatticeField& field, Put put) {
    // Widened before multiplying, so that the index of a large lattice is not computed in int.
    const auto rows = static_cast<std::size_t>(field.rows);
    const auto columns = static_cast<std::size_t>(field.columns);
    for (std::size_t layer = 0; layer < static_cast<std::size_t>(field.layers); ++layer) {
        for (std::size_t row = 0; row < rows; ++row) {
            for (std::size_t column = 0; column < columns; ++column) {
                // With 3 rows and 10 columns, layer 1, row 2, column 4 (from 0) gives (1 * 3 + 2)
                // * 10 + 4 = 54. The loops thus visit the indices in storage order.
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
    // The count covers the raw bytes, not the base64 characters, and shares one base64 stream with
    // the values, with no padding between them. Ten Float32 cells give a count of 40, then 48
    // bytes encoded as 64 characters. valueSize must equal the size of what value returns, or the
    // count would not match the data.
    text.PutLittleEndian(static_cast<std::uint64_t>(field.phase.size() * valueSize));
    InImageOrder(field, [&](std::size_t cell) { text.PutLittleEndian(value(cell)); });
    text.Finish();
    xml += "\n        </DataArray>\n";
}

// Narrows to single precision, then exposes the bit pattern as an integer that PutLittleEndian can
// shift; 1.0 becomes 0x3F800000.
std::uint32_t Float32Bits(double value) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(value));
}

// The extent of the image's layers [first, last) (from 0), all columns and rows.
std::string Extent(const LatticeField& field, int first, int last) {
    // VTK extents number the grid points, so n cells span 0 to n. For 100 columns and 50 rows,
    // layers 2, 3 and 4 give "0 100 0 50 2 5".
    return "0 " + std::to_string(field.columns) + " 0 " + std::to_string(field.rows) + " " +
           std::to_string(first) + " " + std::to_string(last);
}

// The values of the layers [first, first + count) of an array of a whole field, empty for an
// empty one.
template <typename Value>
std::vector<Value> Layers(const std::vector<Value>& values, const LatticeField& field, int first,
                          int count) {
    // An array missing from the field stays missing from its piece, which keeps the pieces' array
    // lists alike.
    if (values.empty()) {
        return {};
    }
    // Layers are contiguous, so a range of them is a single slice: with 3 rows and 10 columns,
    // first 2 and count 1 copy the values 60 to 89. The range must lie within the array, as
    // nothing here checks it.
    const auto plane = static_cast<std::ptrdiff_t>(field.rows) * field.columns;
    return {values.begin() + plane * first, values.begin() + plane * (first + count)};
}

// The name and the VTK type of each array the field holds, in FieldVti's order.
std::vector<std::pair<std::string, const char*>> ArrayNames(const LatticeField& field) {
    // The emptiness tests repeat those of FieldVti. An array added there must be added here too,
    // or the .pvti would not declare what its pieces hold.
    std::vector<std::pair<std::string, const char*>> names = {{"phase", "UInt8"}};
    if (!field.occupancy.empty()) {
        names.emplace_back("occupancy", "Float32");
    }
    if (!field.concentration.empty()) {
        names.emplace_back("concentration", "Float32");
    }
    for (const LatticeField::AxisConcentration& along : field.axisConcentrations) {
        names.emplace_back("concentration_" + along.axis, "Float32");
    }
    return names;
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
    // The lattice is indexed from 1 and the vector from 0; pushing with the column fastest puts
    // the cells in the order InImageOrder expects.
    for (int layer = 1; layer <= lattice.layers; ++layer) {
        for (int row = 1; row <= lattice.rows; ++row) {
            for (int column = 1; column <= lattice.columns; ++column) {
                // The column is tested before the cell's content, so a solid cell in the first
                // ReservoirWidth columns still counts as Reservoir, and one in the last column as
                // Exit.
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

namespace {

// The XML declaration and the opening tag of a VTK file of type, binary data little-endian
// behind UInt64 byte counts.
std::string VtkFileStart(const std::string& type) {
    // These attributes describe what AppendArray writes: byte_order goes with PutLittleEndian, and
    // header_type with the 64-bit count before the values. Changing one side alone makes the files
    // unreadable.
    return "<?xml version=\"1.0\"?>\n"
           "<VTKFile type=\"" +
           type +
           "\" version=\"1.0\" byte_order=\"LittleEndian\" "
           "header_type=\"UInt64\">\n";
}

}  // namespace

std::string FieldVti(const LatticeField& field, std::optional<double> cellSize) {
    // A rank's piece keeps its place in the whole lattice: firstLayer 4 with 3 layers gives the z
    // range 4 to 7, the one FieldPvti must state for it.
    const std::string extent = Extent(field, field.firstLayer, field.firstLayer + field.layers);
    const std::string side = JsonNumber(cellSize.value_or(1.0));
    std::string xml = VtkFileStart("ImageData") + "  <ImageData WholeExtent=\"" + extent +
                      "\" Origin=\"0 0 0\" Spacing=\"" + side + " " + side + " " + side +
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
        // The temporary name lasts until the end of this full expression, so its c_str() stays
        // valid throughout the call.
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

LatticeField FieldLayers(const LatticeField& field, int first, int count) {
    LatticeField piece;
    piece.rows = field.rows;
    piece.columns = field.columns;
    piece.layers = count;
    // first is both the offset into field's arrays and the layer recorded for the piece, which
    // agree because field is a whole one, starting at layer 0.
    piece.firstLayer = first;
    piece.phase = Layers(field.phase, field, first, count);
    piece.occupancy = Layers(field.occupancy, field, first, count);
    piece.concentration = Layers(field.concentration, field, first, count);
    for (const LatticeField::AxisConcentration& along : field.axisConcentrations) {
        piece.axisConcentrations.push_back({along.axis, Layers(along.values, field, first, count)});
    }
    return piece;
}

std::string FieldPiecePath(const std::string& path, int rank) {
    std::string stem = path;
    for (const std::string suffix : {".pvti", ".vti"}) {
        // The strict size comparison keeps a path that is nothing but a suffix from becoming an
        // empty stem. A path with neither suffix is kept whole: "champ" gives "champ_0.vti".
        if (stem.size() > suffix.size() && stem.ends_with(suffix)) {
            stem.resize(stem.size() - suffix.size());
            break;
        }
    }
    return stem + "_" + std::to_string(rank) + ".vti";
}

// firsts holds one entry more than there are ranks, its last being the total layer count, and so
// must not be empty. With {0, 4, 8, 10} the whole extent ends at 10 and the three pieces cover 0
// to 4, 4 to 8 and 8 to 10. From piece come just the rows, the columns and which arrays exist; its
// values are not read.
std::string FieldPvti(const LatticeField& piece, const std::vector<int>& firsts,
                      const std::string& path, std::optional<double> cellSize) {
    const std::string side = JsonNumber(cellSize.value_or(1.0));
    std::string xml = VtkFileStart("PImageData") + "  <PImageData WholeExtent=\"" +
                      Extent(piece, 0, firsts.back()) +
                      "\" GhostLevel=\"0\" Origin=\"0 0 0\" Spacing=\"" + side + " " + side + " " +
                      side +
                      "\">\n"
                      "    <PCellData Scalars=\"phase\">\n";
    for (const auto& [name, type] : ArrayNames(piece)) {
        xml += "      <PDataArray type=\"" + std::string(type) + "\" Name=\"" + name + "\"/>\n";
    }
    xml += "    </PCellData>\n";
    // The pieces lie beside the .pvti, which names them from its own folder.
    const std::size_t slash = path.find_last_of('/');
    for (std::size_t rank = 0; rank + 1 < firsts.size(); ++rank) {
        const std::string piecePath = FieldPiecePath(path, static_cast<int>(rank));
        // Neighbouring pieces share a bound because extents number points, not cells. The file
        // name is escaped since it goes into an XML attribute; for "out/champ.pvti" rank 0 is
        // named "champ_0.vti".
        xml += "    <Piece Extent=\"" + Extent(piece, firsts[rank], firsts[rank + 1]) +
               "\" Source=\"" +
               XmlEscaped(slash == std::string::npos ? piecePath : piecePath.substr(slash + 1)) +
               "\"/>\n";
    }
    xml +=
        "  </PImageData>\n"
        "</VTKFile>\n";
    return xml;
}
