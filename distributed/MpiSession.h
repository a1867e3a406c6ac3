#pragma once

#include <functional>
#include <memory>
#include <string>

#include "distributed/MpiExchange.h"

// MPI for the life of the process, when it was launched as one of several ranks by mpirun or
// srun: started with MPI_THREAD_FUNNELED (only the thread that made the session calls MPI; the
// workers of --jobs never do) and finalized when the session ends. A process launched alone,
// mpirun -np 1 included, never starts MPI.
class MpiSession {
  public:
    MpiSession(int& argc, char**& argv);
    ~MpiSession();
    MpiSession(const MpiSession&) = delete;
    MpiSession& operator=(const MpiSession&) = delete;

    // The exchange between the ranks; none when MPI was not started.
    SlabExchange* Exchange() { return exchange.get(); }
    // The ranks on this machine, this one among them, which share its memory.
    int RanksOnNode() const { return ranksOnNode; }
    // Ends every rank of the job with status, after a failure that the others cannot know of.
    [[noreturn]] void Abort(int status);

    // Whether the launcher's environment (getenv) describes a job of more than one rank: Open
    // MPI's mpirun (OMPI_COMM_WORLD_SIZE), a PMI-1 or PMI-2 launch (PMI_SIZE), or PMIx under
    // srun (PMIX_RANK, with the step's task count SLURM_STEP_NUM_TASKS).
    static bool LaunchedAsRanks(const std::function<const char*(const char*)>& environment);

  private:
    std::unique_ptr<MpiExchange> exchange;
    int ranksOnNode = 1;
};
