#include "voxrender/job_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace voxrender {

void runJobs(const std::vector<JobRequest>& requests, std::vector<std::optional<JobResult>> given,
             unsigned threads, const std::function<void(const JobResult&)>& finished,
             const std::function<void(const PoolProgress&)>& waiting) {
  const std::size_t count = requests.size();
  std::vector<JobResult> results(count);
  std::vector<bool> ready(count, false);
  std::vector<JobProgress> progress(count);
  for (std::size_t i = 0; i < count && i < given.size(); ++i) {
    if (!given[i]) continue;
    results[i] = std::move(*given[i]);
    ready[i] = true;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  auto work = [&] {
    while (true) {
      std::size_t i;
      {
        std::lock_guard lock(mutex);
        while (next < count && ready[next]) ++next;
        if (next >= count) return;
        i = next++;
      }
      JobResult result = runJob(requests[i], progress[i]);
      std::lock_guard lock(mutex);
      results[i] = std::move(result);
      ready[i] = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::min<std::size_t>(threads, count); ++w) workers.emplace_back(work);

  std::size_t handed = 0;
  {
    std::unique_lock lock(mutex);
    while (handed < count) {
      changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return ready[handed]; });
      while (handed < count && ready[handed]) finished(results[handed++]);
      PoolProgress now;
      now.files = count;
      for (std::size_t i = 0; i < count; ++i) {
        if (ready[i]) ++now.filesDone;
        const double total = static_cast<double>(progress[i].total.load());
        const double part = ready[i]    ? 1.0
                            : total > 0 ? static_cast<double>(progress[i].done.load()) / total
                                        : 0.0;
        now.fraction += part / static_cast<double>(count);
      }
      if (handed < count) waiting(now);
    }
  }
  for (auto& worker : workers) worker.join();
}

}  // namespace voxrender
