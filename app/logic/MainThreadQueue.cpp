/*
 * Shares one mutex between the task list and the wake-up callback, and never holds it while a task
 * or the wake-up runs.
 */
#include "app/logic/MainThreadQueue.h"

#include <utility>

void MainThreadQueue::setWakeUp(std::function<void()> callback) {
  std::lock_guard<std::mutex> hold(lock);
  wakeUp = std::move(callback);
}

void MainThreadQueue::post(Task task) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> hold(lock);
    tasks.push_back(std::move(task));
    // Copied under the lock, then called after release.
    wake = wakeUp;
  }
  if (wake) wake();
}

size_t MainThreadQueue::drain() {
  std::deque<Task> ready;
  {
    std::lock_guard<std::mutex> hold(lock);
    // Swapping empties the queue at once, so tasks posted while these run wait for the next drain.
    ready.swap(tasks);
  }
  for (Task& task : ready) task();
  return ready.size();
}

bool MainThreadQueue::empty() const {
  std::lock_guard<std::mutex> hold(lock);
  return tasks.empty();
}
