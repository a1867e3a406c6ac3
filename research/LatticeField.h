#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CLattice;

// What a cell of the field file's phase array holds.
enum class FieldPhase : std::uint8_t { Pore = 0, Solid = 1, Reservoir = 2, Exit = 3 };

// What --field writes of one run: the phase of every cell and, when they were measured, the
// ions' occupancy over the window and the mean-field concentration. Each array has R x C x L
// values in the order of MeanFieldReference::concentration (layer 1 first, then row 1 first,
// then column 1 first).
struct LatticeField {
    int rows = 0;
    int columns = 0;
    int layers = 1;
    // Of a rank's piece of a lattice shared between ranks: the lattice layer (from 0) that its
    // first layer is; 0 for a whole lattice.
    int firstLayer = 0;
    std::vector<FieldPhase> phase;
    std::vector<float> occupancy;       // empty: the run had no tick in its window
    std::vector<double> concentration;  // empty: no reference solved, or one per axis
    // --direction all: the concentration along each axis ("x", "y", "z"), laid over this lattice
    // (ConcentrationAlongX) in place of concentration.
    struct AxisConcentration {
        std::string axis;
        std::vector<double> values;
    };
    std::vector<AxisConcentration> axisConcentrations;
};

// The lattice's size and phase: columns 1 to 8 the reservoir, column C the exit, and in between
// solid cells and pore cells (empty or holding an ion).
LatticeField PhaseField(const CLattice& lattice);

// The field as a VTK XML image (.vti) of C x R x L cells with the arrays as cell data, each
// base64-encoded little-endian binary behind a UInt64 byte count: phase (UInt8), occupancy and
// concentration (Float32), or one concentration_x, concentration_y (and concentration_z) per
// axis. Cell (row, column, layer) is cell (i, j, k) = (column - 1, row - 1,
// layer - 1) of the image, so that x runs along the flow and row R, the top of the desktop
// picture and of a specimen's image, is at the top; the origin is 0 and the spacing cellSize in
// metres (1 without one).
std::string FieldVti(const LatticeField& field, std::optional<double> cellSize);

// The layers [first, first + count) of a whole field (from 0), the piece of the rank that owns
// them, with every array it has.
LatticeField FieldLayers(const LatticeField& field, int first, int count);

// The piece of rank of the field written at path over several ranks: path without its ".pvti"
// (or ".vti"), then "_" and the rank, then ".vti" ("champ.pvti": "champ_0.vti", "champ_1.vti").
std::string FieldPiecePath(const std::string& path, int rank);

// The field over several ranks as VTK's parallel image data (.pvti) at path: the whole extent
// of C x R x L cells, the arrays of piece (any rank's, which all hold the same ones), and each
// rank's piece (FieldPiecePath, named relative to the .pvti's folder) with its layers, the rank
// r's [firsts[r], firsts[r + 1]).
std::string FieldPvti(const LatticeField& piece, const std::vector<int>& firsts,
                      const std::string& path, std::optional<double> cellSize);
