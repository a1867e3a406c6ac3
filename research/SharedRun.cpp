/*
 * Decides whether a run can be shared over several MPI processes and how a lattice's layers are
 * cut between them. The refusal rules out kinds of run and options first, then tests the lattices
 * themselves: each sweep point of a random lattice, or the specimen along its axes once it is
 * loaded. That test and the slot count behind the memory plan both ask LatticeSlabs for the plan,
 * so they agree on which cuts exist.
 */
#include "research/SharedRun.h"

#include <algorithm>

#include "core/Lattice.h"
#include "research/Printable.h"

namespace {

// The lattices a run shares out, each with why it cannot be, or "".
std::string LayersRefusal(const SimSettings& settings, Sides sides, int ranks,
                          const std::string& lattice) {
    // A single layer is told apart before the plan is asked for, because fewer processes would not
    // help it and the message below would suggest they do.
    if (settings.layers == 1) {
        return "avec " + std::to_string(ranks) + " processus MPI, " + lattice +
               " n'a qu'une couche : un réseau plan ne se partage pas entre processus";
    }
    // With 10 layers and 6 processes, two layers each would take 12, so there is no plan and the
    // message gives the largest count that works.
    if (!LatticeSlabs(settings, sides, ranks)) {
        return "avec " + std::to_string(ranks) + " processus MPI, " + lattice + " de " +
               std::to_string(settings.layers) + " couches n'en a pas 2 par processus : " +
               std::to_string(SlabPlan::MostRanks(settings.layers)) + " processus au plus";
    }
    return "";
}

}  // namespace

std::optional<SlabPlan> LatticeSlabs(const SimSettings& settings, Sides sides, int ranks) {
    // The settings' columns include those outside the specimen; the plan is cut over the
    // specimen's own thickness.
    return SlabPlan::For(settings.rows, SpecimenThickness(settings.columns), settings.layers, sides,
                         ranks);
}

int MostSlots(const SimSettings& settings, Sides sides, int ranks) {
    const std::optional<SlabPlan> plan = LatticeSlabs(settings, sides, ranks);
    if (!plan) {
        // Without a plan the whole lattice is counted, as if one process held it all.
        return settings.layers;
    }
    int most = 0;
    for (int rank = 0; rank < ranks; ++rank) {
        most = std::max(most, plan->Window(rank, 0).Slots());
    }
    return most;
}

std::string SharedRunRefusal(const RunOptions& o) {
    if (o.ranks <= 1) {
        return "";
    }
    const std::string among = "avec " + std::to_string(o.ranks) + " processus MPI, ";
    if (!o.Research()) {
        return among +
               "seul un essai de recherche se partage (--walk none ou tracer, ou --ticks 0)";
    }
    // Unset ticks count as 1 here, so a breakthrough walk passes only with an explicit 0.
    if (o.walk == WalkKind::Breakthrough && o.ticks.value_or(1) != 0) {
        return among +
               "la marche de percée ne se partage pas : choisissez --walk none ou tracer, ou "
               "--ticks 0";
    }
    if (o.generator) {
        return among +
               "--generate ne se partage pas : écrivez la microstructure avec "
               "quellane-batch generate, puis lisez-la avec --specimen";
    }
    if (o.subvolumes) {
        return among + "--subvolumes ne se partage pas : chaque bloc est un réseau à lui seul";
    }
    if (o.point) {
        return among +
               "--point ne se partage pas : tous les processus calculent chaque point ensemble";
    }
    // Tested before the file ending, since "-" would otherwise get the message about .pvti names.
    if (o.fieldPath == StandardOutput) {
        return among +
               "--field va dans un fichier .pvti et ses morceaux .vti, pas sur la sortie "
               "standard";
    }
    // ParaView picks its reader by the name's ending.
    if (!o.fieldPath.empty() && !o.fieldPath.ends_with(".pvti")) {
        return among + "--field écrit du VTK parallèle : nommez le fichier en .pvti (" +
               Quoted(o.fieldPath) + ")";
    }
    if (o.specimenPath.empty()) {
        // A sweep may change the layers, so one point that cannot be cut refuses the whole run.
        for (int point = 0; point < PointCount(o.sweep); ++point) {
            if (std::string refusal = LayersRefusal(PointSettings(o.settings, o.sweep, point),
                                                    o.sides, o.ranks, "le réseau");
                !refusal.empty()) {
                return refusal;
            }
        }
        return "";
    }
    // The layers are not known yet, so this empty answer is provisional: the check has to run
    // again after the specimen is read.
    if (!o.specimen) {
        return "";
    }
    if (o.axes.empty()) {
        return LayersRefusal(o.settings, o.sides, o.ranks, "l'éprouvette");
    }
    for (const AxisSpecimen& axis : o.axes) {
        SimSettings along = o.settings;
        FitLatticeToSpecimen(along, *axis.specimen);
        // A windowed specimen holds this process's layers alone, so the fit above gives too few;
        // the window's count puts the whole back.
        if (axis.window) {
            along.layers = axis.window->layers;
        }
        if (std::string refusal =
                LayersRefusal(along, o.sides, o.ranks, "l'éprouvette selon " + AxisName(axis.axis));
            !refusal.empty()) {
            return refusal;
        }
    }
    return "";
}
