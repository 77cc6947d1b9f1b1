#include "base/jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/settings.h"

namespace qz::jobs {

struct Job {
    std::string nome;
    std::function<bool()> desiste;
    std::atomic<bool> pedido{false};
};

namespace {

struct Pool {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::weak_ptr<Job>> vivos; // the running jobs, for para_todos
    uint32_t n = 0;
    std::vector<void (*)()> ao_fim; // run on each job's thread before it counts as ended
    // Every job's thread until it is joined, and those whose job has ended. A thread is joined
    // once its job has ended (at the next start or wait), so a program that waited for its jobs
    // has no thread of theirs still on its way out; one still running at a timed-out end stays
    // here, never destroyed with the pool.
    std::map<std::thread::id, std::thread> threads;
    std::vector<std::thread::id> acabadas;
    std::atomic<bool> fim{false};
};

// Never destroyed: a job that outlives a timed-out end still finds the pool during exit.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

thread_local std::shared_ptr<Job> corrente;

std::atomic<uint32_t> falhas{0}; // thread starts a test asked to fail
std::atomic<uint32_t> antes{0};  // and the starts that go through first

void no_fim() {
    encerra();
}

void limpa_thread() {
    Pool& p = pool();
    std::vector<void (*)()> fs;
    {
        std::lock_guard lk(p.mu);
        fs = p.ao_fim;
    }
    for (auto f : fs)
        f();
}

// Joins the threads of the jobs that have ended: each has at most its exit left to run.
void colhe() {
    Pool& p = pool();
    std::vector<std::thread> ts;
    {
        std::lock_guard lk(p.mu);
        for (auto id : p.acabadas) {
            auto it = p.threads.find(id);
            if (it == p.threads.end()) continue;
            ts.push_back(std::move(it->second));
            p.threads.erase(it);
        }
        p.acabadas.clear();
    }
    for (auto& t : ts)
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
}

// `na_thread`: called on the job's own thread, which is then left to join.
void termina(const std::shared_ptr<Job>& j, bool na_thread) {
    Pool& p = pool();
    {
        std::lock_guard lk(p.mu);
        if (na_thread) p.acabadas.push_back(std::this_thread::get_id());
        std::erase_if(p.vivos, [&](const std::weak_ptr<Job>& w) {
            auto s = w.lock();
            return !s || s == j;
        });
        --p.n;
    }
    p.cv.notify_all();
}

} // namespace

bool inicia(std::string nome, std::move_only_function<void()> corpo,
            std::function<bool()> desiste) {
    static std::once_flag gancho;
    // Registered with the first job, so it runs before the exit clean-up of everything that
    // existed by then (later function-local statics are the hosts' and tests' explicit call's
    // concern).
    std::call_once(gancho, [] { std::atexit(no_fim); });
    Pool& p = pool();
    colhe();
    auto j = std::make_shared<Job>();
    j->nome = std::move(nome);
    j->desiste = std::move(desiste);
    {
        std::lock_guard lk(p.mu);
        if (p.fim.load()) return false;
        ++p.n;
        p.vivos.push_back(j);
    }
    try {
        if (thread_falha())
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        // Started under the lock, so the thread is listed before its end can be.
        std::lock_guard lk(p.mu);
        std::thread t([j, corpo = std::move(corpo)]() mutable {
            corrente = j;
            corpo();
            corpo = nullptr; // what the body owns goes before the pool hears of the end
            corrente.reset();
            j->desiste = nullptr;
            limpa_thread();
            termina(j, true);
        });
        p.threads.emplace(t.get_id(), std::move(t));
    } catch (const std::system_error&) {
        termina(j, false);
        return false;
    }
    return true;
}

void falha_threads(uint32_t n, uint32_t depois) {
    antes.store(depois);
    falhas.store(n);
}

bool thread_falha() {
    uint32_t n = falhas.load(std::memory_order_relaxed);
    if (n == 0) return false;
    for (uint32_t a = antes.load(); a > 0;)
        if (antes.compare_exchange_weak(a, a - 1)) return false;
    while (n > 0)
        if (falhas.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

void ao_fim_de_cada(void (*f)()) {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    if (std::ranges::find(p.ao_fim, f) == p.ao_fim.end()) p.ao_fim.push_back(f);
}

bool parar() {
    if (pool().fim.load(std::memory_order_relaxed)) return true;
    const Job* j = corrente.get();
    if (!j) return false;
    if (j->pedido.load(std::memory_order_relaxed)) return true;
    return j->desiste && j->desiste();
}

void para_todos() {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    for (auto& w : p.vivos)
        if (auto j = w.lock()) j->pedido.store(true);
}

bool espera(std::chrono::milliseconds max) {
    Pool& p = pool();
    bool todos;
    {
        std::unique_lock lk(p.mu);
        todos = p.cv.wait_for(lk, max, [&] { return p.n == 0; });
    }
    colhe();
    return todos;
}

uint32_t vivos() {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    return p.n;
}

uint32_t vivos(std::string_view nome) {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    uint32_t n = 0;
    for (const auto& w : p.vivos)
        if (auto j = w.lock(); j && j->nome == nome) ++n;
    return n;
}

std::string nomes() {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    std::string r;
    for (const auto& w : p.vivos)
        if (auto j = w.lock()) r.append(r.empty() ? "" : ", ").append(j->nome);
    return r;
}

std::shared_ptr<Job> atual() {
    return corrente;
}

Dentro::Dentro(std::shared_ptr<Job> j) : antes_(std::exchange(corrente, std::move(j))) {}
Dentro::~Dentro() {
    corrente = std::move(antes_);
}

bool encerra() {
    Pool& p = pool();
    p.fim.store(true);
    para_todos();
    return espera(std::chrono::milliseconds(settings::jobs_espera_fim_ms));
}

} // namespace qz::jobs
