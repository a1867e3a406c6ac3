#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/SlabPlan.h"

// The processes that share the solve of one volume, each holding a slab of its layers, and the
// messages between them. Every process takes part in each exchange in the same order, as a
// collective operation does. The sums that decide a result go in one fixed order, process after
// process, so that a solve shared out gives the bits of the one-process solve.
//
// A run in one process has one rank and sends nothing; a run under mpirun or srun has the MPI
// ranks of its job (distributed/MpiExchange.h).
class SlabExchange {
  public:
    virtual ~SlabExchange() = default;

    virtual int Rank() const = 0;
    virtual int Ranks() const = 0;

    // Sends send to rank to while receiving receive's size from rank from, either of them -1 for
    // none; the messages between two ranks arrive in the order they were sent.
    virtual void Shift(int to, std::span<const std::byte> send, int from,
                       std::span<std::byte> receive) = 0;
    void Send(int to, std::span<const std::byte> bytes) { Shift(to, bytes, -1, {}); }
    void Receive(int from, std::span<std::byte> bytes) { Shift(-1, {}, from, bytes); }

    // The collective operations below are built on Shift, in rank order; an exchange with
    // collectives of its own (MPI's) may do them its way, to the same result.

    // bytes of root given to every rank.
    virtual void Broadcast(std::span<std::byte> bytes, int root);

    // A sum continued rank after rank: rank 0 calls add(0), each rank after it add(the sum so
    // far), and every rank returns the last rank's sum, as one process adding every value in
    // order would have it.
    double SumInOrder(const std::function<double(double)>& add);
    // The sum over the ranks of a count, and whether any rank's flag is set.
    virtual std::int64_t Total(std::int64_t count);
    bool Any(bool flag);
    // The message of the lowest rank whose own is not empty, on every rank; "" when every
    // rank's is: a refusal that one rank alone may make, said by every rank as one.
    std::string FirstMessage(const std::string& own);
    // Every rank's part, in rank order, into all, whose size is the parts' sum; part r has
    // sizes[r] bytes, known to every rank; part may already lie in its place in all.
    virtual void GatherAll(std::span<const std::byte> part, std::span<std::byte> all,
                           const std::vector<std::size_t>& sizes);

    // Typed views for the calls above.
    template <typename T>
    static std::span<const std::byte> Bytes(std::span<const T> values) {
        return std::as_bytes(values);
    }
    template <typename T>
    static std::span<std::byte> Bytes(std::span<T> values) {
        return std::as_writable_bytes(values);
    }
};

// The exchange of a run in one process: one rank, which never sends.
class SoleProcess final : public SlabExchange {
  public:
    int Rank() const override { return 0; }
    int Ranks() const override { return 1; }
    void Shift(int to, std::span<const std::byte> send, int from,
               std::span<std::byte> receive) override;
};

// Hands the values of a process's first and last own layer to the processes whose halo they are
// and takes theirs into its halo: layer(slot) gives the values of one slot of window, a span.
template <typename Layer>
void ShareHaloLayers(SlabExchange& exchange, const LayerWindow& window, Layer&& layer) {
    const int firstOwn = window.FirstOwnedSlot();
    const auto halo = [&](bool held, int slot) {
        return held ? SlabExchange::Bytes(layer(slot)) : std::span<std::byte>();
    };
    exchange.Shift(window.belowRank, SlabExchange::Bytes(layer(firstOwn)), window.aboveRank,
                   halo(window.above >= 0, window.Slots() - 1));
    exchange.Shift(window.aboveRank, SlabExchange::Bytes(layer(firstOwn + window.Owned() - 1)),
                   window.belowRank, halo(window.below >= 0, 0));
}
