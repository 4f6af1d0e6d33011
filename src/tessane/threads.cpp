#include "tessane/threads.hpp"

#include "brevane/stop_request.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {
namespace tessane {
namespace ts {
namespace {

// One call of parallel_for. Indices are taken one by one by whoever runs it;
// users counts the workers that still hold a pointer to it. Once the caller
// asked for a stop, the indices left are taken and passed over.
struct job {
    const std::function<void(int)>* task;
    int count;
    brevane::stop_share stop;
    std::atomic<int> next{0};
    std::atomic<int> left;
    int users = 0;
    std::exception_ptr failure;
    std::mutex failure_mutex;

    job(const std::function<void(int)>& work, int total) : task(&work), count(total), left(total) {}

    bool has_indices() const { return next.load(std::memory_order_relaxed) < count; }

    // Answers true when this thread finished the job's last index.
    bool run() {
        bool finished_last = false;
        const brevane::stop_share::adoption adopted(stop);
        for (int i; (i = next.fetch_add(1)) < count;) {
            try {
                if (!brevane::stop_requested()) (*task)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
            if (left.fetch_sub(1) == 1) finished_last = true;
        }
        return finished_last;
    }
};

class worker_pool {
public:
    void set_size(int n) {
        std::vector<std::thread> leaving;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted_ = std::max(1, n);
            if (static_cast<int>(workers_.size()) <= wanted_ - 1) return;
            // Every worker of the old generation leaves once it is between jobs.
            ++generation_;
            leaving.swap(workers_);
        }
        wake_.notify_all();
        for (std::thread& worker : leaving) worker.join();
    }

    int size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return wanted_;
    }

    void run(int count, const std::function<void(int)>& task) {
        if (count <= 0) return;
        job work(task, count);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wanted_ <= 1 || count == 1 || closed_) {
                lock.unlock();
                run_alone(work);
                return;
            }
            start_workers();
            jobs_.push_back(&work);
        }
        wake_.notify_all();
        work.run();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), &work), jobs_.end());
            // The caller keeps asking whether to stop while the workers finish.
            while (!done_.wait_for(lock, brevane::poll_interval,
                                   [&] { return work.left.load() == 0 && work.users == 0; })) {
                lock.unlock();
                brevane::stop_requested();
                lock.lock();
            }
        }
        if (work.failure) std::rethrow_exception(work.failure);
    }

    // At exit: the workers are joined and later calls run on the caller alone.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        set_size(1);
    }

private:
    static void run_alone(job& work) {
        work.run();
        if (work.failure) std::rethrow_exception(work.failure);
    }

    // Called with the lock held.
    void start_workers() {
        while (static_cast<int>(workers_.size()) < wanted_ - 1)
            workers_.emplace_back(&worker_pool::serve, this, generation_);
    }

    void serve(unsigned generation) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Indices are taken without the lock, so the job found is the one kept.
            job* work = nullptr;
            wake_.wait(lock, [&] { return generation_ != generation || (work = first_open_job()) != nullptr; });
            if (generation_ != generation) return;
            ++work->users;
            lock.unlock();
            const bool finished_last = work->run();
            lock.lock();
            --work->users;
            if (finished_last || work->users == 0) done_.notify_all();
        }
    }

    // Called with the lock held.
    job* first_open_job() {
        for (job* work : jobs_)
            if (work->has_indices()) return work;
        return nullptr;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<job*> jobs_;
    std::vector<std::thread> workers_;
    unsigned generation_ = 0;
    int wanted_ = 1;
    bool closed_ = false;
};

void close_at_exit();

worker_pool& pool() {
    // Never destroyed: plug-ins may share out work from static destructors
    // that run after the workers were joined.
    static worker_pool* instance = [] {
        auto* made = new worker_pool;
        std::atexit(close_at_exit);
        return made;
    }();
    return *instance;
}

void close_at_exit() { pool().close(); }

}  // namespace

void set_threads(int n) { pool().set_size(n); }

int threads() { return pool().size(); }

void parallel_for(int count, const std::function<void(int)>& task) { pool().run(count, task); }

}  // namespace ts
}  // namespace tessane
}  // namespace vesk
