#pragma once

#include <stdexcept>
#include <string>

#include "analysis/SlabExchange.h"

// An MPI call that failed, with its French message ("échange MPI impossible : …").
class MpiFailure : public std::runtime_error {
  public:
    explicit MpiFailure(const std::string& message) : std::runtime_error(message) {}
};

// The exchange between the ranks of MPI_COMM_WORLD, which MpiSession has started. Only the
// thread that started MPI may call it. A failing MPI call throws MpiFailure rather than ending
// the process, so that the driver can say why before it stops the job.
class MpiExchange final : public SlabExchange {
  public:
    MpiExchange();

    int Rank() const override { return rank; }
    int Ranks() const override { return ranks; }
    // One MPI_Sendrecv, MPI_PROC_NULL for -1; a message above MaxPiece bytes goes in pieces,
    // since MPI counts in int.
    void Shift(int to, std::span<const std::byte> send, int from,
               std::span<std::byte> receive) override;
    // MPI's own collectives: MPI_Bcast (in pieces), MPI_Allreduce of a whole number (exact in
    // any order), MPI_Allgatherv where the parts' offsets fit an int.
    void Broadcast(std::span<std::byte> bytes, int root) override;
    std::int64_t Total(std::int64_t count) override;
    void GatherAll(std::span<const std::byte> part, std::span<std::byte> all,
                   const std::vector<std::size_t>& sizes) override;

    static constexpr std::size_t MaxPiece = std::size_t{1} << 30;

  private:
    int rank = 0;
    int ranks = 1;
};

// Throws MpiFailure naming what failed when an MPI call did not return MPI_SUCCESS.
void CheckMpi(int code, const char* what);
