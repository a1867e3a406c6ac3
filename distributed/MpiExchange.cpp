#include "distributed/MpiExchange.h"

#include <mpi.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Messages of one Shift go as consecutive pieces of one tag: MPI keeps their order between two
// ranks, so a piece is never taken for another.
constexpr int ShiftTag = 17;

int Peer(int rank) {
    return rank < 0 ? MPI_PROC_NULL : rank;
}

std::size_t Pieces(std::size_t bytes) {
    return (bytes + MpiExchange::MaxPiece - 1) / MpiExchange::MaxPiece;
}

// The k-th piece of bytes, empty past the last one.
template <typename Byte>
std::span<Byte> Piece(std::span<Byte> bytes, std::size_t k) {
    const std::size_t start = std::min(bytes.size(), k * MpiExchange::MaxPiece);
    return bytes.subspan(start, std::min(MpiExchange::MaxPiece, bytes.size() - start));
}

}  // namespace

void CheckMpi(int code, const char* what) {
    if (code == MPI_SUCCESS) {
        return;
    }
    char text[MPI_MAX_ERROR_STRING] = {};
    int length = 0;
    MPI_Error_string(code, text, &length);
    throw MpiFailure(std::string("échange MPI impossible (") + what +
                     ") : " + std::string(text, static_cast<std::size_t>(std::max(length, 0))));
}

MpiExchange::MpiExchange() {
    // Errors come back as codes, turned into exceptions, instead of ending every rank unsaid.
    CheckMpi(MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN), "MPI_Comm_set_errhandler");
    CheckMpi(MPI_Comm_rank(MPI_COMM_WORLD, &rank), "MPI_Comm_rank");
    CheckMpi(MPI_Comm_size(MPI_COMM_WORLD, &ranks), "MPI_Comm_size");
}

void MpiExchange::Shift(int to, std::span<const std::byte> send, int from,
                        std::span<std::byte> receive) {
    const std::size_t sendPieces = to < 0 ? 0 : Pieces(send.size());
    const std::size_t receivePieces = from < 0 ? 0 : Pieces(receive.size());
    // Each side of a message counts its pieces from the same size, so piece k meets piece k.
    for (std::size_t k = 0; k < std::max(sendPieces, receivePieces); ++k) {
        const std::span<const std::byte> out = Piece(send, k);
        const std::span<std::byte> in = Piece(receive, k);
        CheckMpi(MPI_Sendrecv(out.data(), static_cast<int>(out.size()), MPI_BYTE,
                              k < sendPieces ? Peer(to) : MPI_PROC_NULL, ShiftTag, in.data(),
                              static_cast<int>(in.size()), MPI_BYTE,
                              k < receivePieces ? Peer(from) : MPI_PROC_NULL, ShiftTag,
                              MPI_COMM_WORLD, MPI_STATUS_IGNORE),
                 "MPI_Sendrecv");
    }
}

void MpiExchange::Broadcast(std::span<std::byte> bytes, int root) {
    for (std::size_t k = 0; k < Pieces(bytes.size()); ++k) {
        const std::span<std::byte> piece = Piece(bytes, k);
        CheckMpi(
            MPI_Bcast(piece.data(), static_cast<int>(piece.size()), MPI_BYTE, root, MPI_COMM_WORLD),
            "MPI_Bcast");
    }
}

std::int64_t MpiExchange::Total(std::int64_t count) {
    std::int64_t total = 0;
    CheckMpi(MPI_Allreduce(&count, &total, 1, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD),
             "MPI_Allreduce");
    return total;
}

void MpiExchange::GatherAll(std::span<const std::byte> part, std::span<std::byte> all,
                            const std::vector<std::size_t>& sizes) {
    if (all.size() > MaxPiece) {
        SlabExchange::GatherAll(part, all, sizes);
        return;
    }
    std::vector<int> counts;
    std::vector<int> offsets;
    int offset = 0;
    for (const std::size_t size : sizes) {
        counts.push_back(static_cast<int>(size));
        offsets.push_back(offset);
        offset += static_cast<int>(size);
    }
    const auto own = static_cast<std::size_t>(rank);
    if (sizes.size() != static_cast<std::size_t>(ranks) || part.size() != sizes[own] ||
        all.size() != static_cast<std::size_t>(offset)) {
        throw std::invalid_argument("the parts gathered do not add up to the whole");
    }
    // A part already in its place is gathered from there (MPI_IN_PLACE).
    const bool inPlace = part.data() == all.data() + offsets[own];
    CheckMpi(MPI_Allgatherv(inPlace ? MPI_IN_PLACE : part.data(), counts[own], MPI_BYTE, all.data(),
                            counts.data(), offsets.data(), MPI_BYTE, MPI_COMM_WORLD),
             "MPI_Allgatherv");
}
