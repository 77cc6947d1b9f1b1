// The one place that starts background work (`jobs`): every worker of the core runs as a job of
// this process-wide pool, which counts them, asks them to stop and waits for them, so that the
// game and every test program end only after their workers. Any thread. Runs no queue: each job
// gets its own thread, since most of them wait on the network.
//
// A job stops early when its starter's reason says so (usually: the receiver of its results was
// dropped, see Sender::vigia) or when the process asks every job to stop. Code that a job runs
// polls `parar()`; the HTTP client, the asset store and `par` do, so a job blocked in a download
// sees the stop within about a second.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qz::jobs {

struct Job; // one running job: its name, its stop and its starter's reason

// Starts `corpo` as a job on a thread of its own. `desiste`, when given, is polled by `parar()`
// on the job's threads: true asks the job to end. Nothing runs (false) while the process is
// ending or when no thread can be started.
bool inicia(std::string nome, std::move_only_function<void()> corpo,
            std::function<bool()> desiste = {});

// True when the work running on this thread should end early: its job was asked to stop (by
// `para_todos`, the process end or the starter's reason). A thread that runs no job sees only
// the process end.
bool parar();

// Asks every job running now to stop; jobs started later run normally.
void para_todos();

// Waits up to `max` for every job to end; true when none is left. The threads of the jobs
// that ended are joined before it returns, so none of them is still on its way out.
bool espera(std::chrono::milliseconds max);

// Jobs running now; of those, the ones started under the name `nome`.
uint32_t vivos();
uint32_t vivos(std::string_view nome);
// The names of the jobs running now, comma-separated: what kept a wait from ending.
std::string nomes();

// The job of the calling thread (empty outside a job), to hand to the threads it starts.
std::shared_ptr<Job> atual();

// Makes `j` the job of the calling thread while it lives: the helper threads of a job (those
// of `par`) stop with it.
class Dentro {
  public:
    explicit Dentro(std::shared_ptr<Job> j);
    ~Dentro();
    Dentro(const Dentro&) = delete;
    Dentro& operator=(const Dentro&) = delete;

  private:
    std::shared_ptr<Job> antes_;
};

// Test seam: after the next `depois` thread starts of the pool and of `par`, the `n` that follow
// fail as they do when the system has no thread to give (n = 0 ends it). Nothing in the game
// calls it.
void falha_threads(uint32_t n, uint32_t depois = 0);
// Called right before a thread of the pool or of `par` is started: true (and one failure used)
// when a test asked that it fail. One relaxed load when none is pending. Any thread.
bool thread_falha();

// Adds `f` to what every job's thread runs after its body, before the job counts as ended: the
// place for a library's per-thread state, which a thread's own exit would free only after a
// program that waits for its jobs may already have ended. Any thread; idempotent per function.
void ao_fim_de_cada(void (*f)());

// The end of the process's background work: refuses new jobs, asks the running ones to stop and
// waits for them (at most settings::jobs_espera_fim_ms). True when none is left. The hosts call
// it before they return from main, test programs after their last test, and an exit hook
// installed with the first job covers every other way out.
bool encerra();

} // namespace qz::jobs
