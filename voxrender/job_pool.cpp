/*
 * Runs jobs on worker threads while the calling thread hands their results on in input order and
 * works out the progress. Workers take the next index and store its result under one mutex, but
 * run the job outside it. The calling thread waits on the same mutex, looking only at the next
 * result due, so a later one that is done early stays stored until its turn.
 */
#include "voxrender/job_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace voxrender {

double workDone(const std::vector<JobWork>& jobs) {
  double plannedFrames = 0, plannedBytes = 0;
  for (const auto& job : jobs) {
    if (job.plannedFrames > 0) {
      plannedFrames += static_cast<double>(job.plannedFrames);
      plannedBytes += static_cast<double>(job.inputBytes);
    }
  }
  // Frames per byte of what is planned; 0: weigh everything by bytes.
  const double framesPerByte = plannedBytes > 0 ? plannedFrames / plannedBytes : 0;
  double whole = 0, done = 0;
  for (const auto& job : jobs) {
    const double bytes = static_cast<double>(std::max<std::uint64_t>(job.inputBytes, 1));
    // With 1000 frames planned for 100 bytes, an unplanned job of 50 bytes weighs 50 * 10 = 500
    // frames.
    const double work = framesPerByte == 0               ? bytes
                        : job.plannedFrames > 0          ? static_cast<double>(job.plannedFrames)
                                                         : bytes * framesPerByte;
    whole += work;
    if (job.finished) {
      done += work;
    } else if (job.plannedFrames > 0 && framesPerByte > 0) {
      // Capped at the job's weight, so that a render running past its plan cannot push the
      // fraction above 1.
      done += std::min(work, static_cast<double>(job.doneFrames));
    }
  }
  return whole > 0 ? done / whole : 0;
}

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
        // Held to store as well as to claim: the flags of a vector<bool> share bytes, so even
        // different indices must not be written at once.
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

  // The inputs' sizes, read once the work has lasted long enough for a progress line.
  const auto start = std::chrono::steady_clock::now();
  constexpr auto weighAfter = std::chrono::milliseconds(500);
  std::vector<JobWork> weights;
  const auto weigh = [&] {
    weights.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::error_code error;
      const auto bytes = std::filesystem::file_size(requests[i].input, error);
      weights[i].inputBytes = error ? 0 : bytes;
    }
  };

  std::size_t handed = 0;
  {
    std::unique_lock lock(mutex);
    while (handed < count) {
      // The 200 ms limit wakes this thread for progress even when no job ends. Both callbacks run
      // with the mutex held, so a slow one delays workers that want to claim or store.
      changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return ready[handed]; });
      while (handed < count && ready[handed]) finished(results[handed++]);
      PoolProgress now;
      now.files = count;
      if (handed == count) break;
      if (weights.empty()) {
        if (std::chrono::steady_clock::now() - start < weighAfter) continue;
        // Released so that workers go on while the sizes are read; jobs may finish meanwhile, so
        // the flags are read after relocking.
        lock.unlock();
        weigh();
        lock.lock();
      }
      for (std::size_t i = 0; i < count; ++i) {
        if (ready[i]) ++now.filesDone;
        weights[i].finished = ready[i];
        weights[i].plannedFrames = progress[i].total.load();
        weights[i].doneFrames = progress[i].done.load();
      }
      now.fraction = workDone(weights);
      waiting(now);
    }
  }
  // By now all results are handed on, and the workers return as they find no index left.
  for (auto& worker : workers) worker.join();
}

}  // namespace voxrender
