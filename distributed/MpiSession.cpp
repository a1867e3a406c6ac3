#include "distributed/MpiSession.h"

#include <mpi.h>

#include <cstdlib>
#include <string>

namespace {

// The whole number a variable holds, 0 when it is unset or holds anything else.
long Count(const char* value) {
    if (value == nullptr || *value == '\0') {
        return 0;
    }
    char* end = nullptr;
    const long count = std::strtol(value, &end, 10);
    return *end == '\0' ? count : 0;
}

}  // namespace

bool MpiSession::LaunchedAsRanks(const std::function<const char*(const char*)>& environment) {
    if (Count(environment("OMPI_COMM_WORLD_SIZE")) > 1 || Count(environment("PMI_SIZE")) > 1) {
        return true;
    }
    // A batch script's own environment has the job's task count but no PMIx rank: only a
    // step that srun launched has both.
    return environment("PMIX_RANK") != nullptr && Count(environment("SLURM_STEP_NUM_TASKS")) > 1;
}

MpiSession::MpiSession(int& argc, char**& argv) {
    if (!LaunchedAsRanks([](const char* name) { return std::getenv(name); })) {
        return;
    }
    int provided = MPI_THREAD_SINGLE;
    CheckMpi(MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided), "MPI_Init_thread");
    if (provided < MPI_THREAD_FUNNELED) {
        MPI_Finalize();
        throw MpiFailure(
            "la bibliothèque MPI n'admet pas d'autres fils d'exécution que celui "
            "qui l'appelle (MPI_THREAD_FUNNELED)");
    }
    exchange = std::make_unique<MpiExchange>();
    MPI_Comm node = MPI_COMM_NULL;
    CheckMpi(MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node),
             "MPI_Comm_split_type");
    CheckMpi(MPI_Comm_size(node, &ranksOnNode), "MPI_Comm_size");
    CheckMpi(MPI_Comm_free(&node), "MPI_Comm_free");
}

MpiSession::~MpiSession() {
    if (exchange) {
        MPI_Finalize();
    }
}

void MpiSession::Abort(int status) {
    MPI_Abort(MPI_COMM_WORLD, status);
    std::_Exit(status);
}
