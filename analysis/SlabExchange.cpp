/*
 * Builds collective operations out of the point-to-point Shift: a root's bytes go to each other
 * rank in turn, and a gather is one such broadcast per rank. Counts, flags and messages rest on
 * the gather, while the floating-point sum runs along the chain of ranks. Every rank has to make
 * the same calls in the same order, or a receive finds no matching send.
 */
#include "analysis/SlabExchange.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

void SlabExchange::Broadcast(std::span<std::byte> bytes, int root) {
    if (Rank() == root) {
        for (int rank = 0; rank < Ranks(); ++rank) {
            if (rank != root) {
                Send(rank, bytes);
            }
        }
    } else {
        Receive(root, bytes);
    }
}

double SlabExchange::SumInOrder(const std::function<double(double)>& add) {
    double sum = 0.0;
    if (Rank() > 0) {
        Receive(Rank() - 1, Bytes(std::span<double>(&sum, 1)));
    }
    // Floating-point addition is not associative, so a rank continues the running sum rather than
    // adding a subtotal of its own; the ranks therefore run add one after another.
    sum = add(sum);
    if (Rank() + 1 < Ranks()) {
        Send(Rank() + 1, Bytes(std::span<const double>(&sum, 1)));
    }
    Broadcast(Bytes(std::span<double>(&sum, 1)), Ranks() - 1);
    return sum;
}

std::int64_t SlabExchange::Total(std::int64_t count) {
    std::vector<std::int64_t> counts(static_cast<std::size_t>(Ranks()));
    GatherAll(Bytes(std::span<const std::int64_t>(&count, 1)), Bytes(std::span(counts)),
              std::vector<std::size_t>(counts.size(), sizeof count));
    return std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
}

bool SlabExchange::Any(bool flag) {
    return Total(flag ? 1 : 0) > 0;
}

std::string SlabExchange::FirstMessage(const std::string& own) {
    std::vector<std::int64_t> lengths(static_cast<std::size_t>(Ranks()));
    // -1 marks an empty message. Lengths of -1, 12 and 5 pick rank 1, and the others allocate 12
    // characters first, as a receiver must know the size beforehand.
    const std::int64_t length = own.empty() ? -1 : static_cast<std::int64_t>(own.size());
    GatherAll(Bytes(std::span<const std::int64_t>(&length, 1)), Bytes(std::span(lengths)),
              std::vector<std::size_t>(lengths.size(), sizeof length));
    const auto first =
        std::find_if(lengths.begin(), lengths.end(), [](std::int64_t l) { return l >= 0; });
    if (first == lengths.end()) {
        return "";
    }
    const auto from = static_cast<int>(first - lengths.begin());
    std::string message = from == Rank() ? own : std::string(static_cast<std::size_t>(*first), ' ');
    Broadcast(Bytes(std::span<char>(message.data(), message.size())), from);
    return message;
}

void SlabExchange::GatherAll(std::span<const std::byte> part, std::span<std::byte> all,
                             const std::vector<std::size_t>& sizes) {
    const auto rank = static_cast<std::size_t>(Rank());
    if (sizes.size() != static_cast<std::size_t>(Ranks()) || part.size() != sizes[rank] ||
        all.size() != std::accumulate(sizes.begin(), sizes.end(), std::size_t{0})) {
        throw std::invalid_argument("the parts gathered do not add up to the whole");
    }
    std::size_t offset = 0;
    for (std::size_t r = 0; r < sizes.size(); ++r) {
        const std::span<std::byte> place = all.subspan(offset, sizes[r]);
        // Broadcast sends from all, so this rank's part must lie there before its turn.
        if (r == rank && place.data() != part.data()) {
            std::copy(part.begin(), part.end(), place.begin());
        }
        Broadcast(place, static_cast<int>(r));
        offset += sizes[r];
    }
}

void SoleProcess::Shift(int to, std::span<const std::byte>, int from, std::span<std::byte>) {
    // With both ranks -1 this does nothing, so a window without halo can go through the same
    // exchange calls.
    if (to != -1 || from != -1) {
        throw std::logic_error("a run in one process has no other process to exchange with");
    }
}
