// Work handed from the conversion worker to the main thread: a first-in,
// first-out list of tasks that the main thread runs when it drains the
// queue. A window drains it from an idle handler of its main loop; tests
// drain it on the test thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class MainThreadQueue {
 public:
  using Task = std::function<void()>;

  // Called on the posting thread after every post, outside the queue's
  // lock, so that a host can wake its main loop (a GLib host adds an idle
  // source, which is safe from any thread). Empty by default.
  void setWakeUp(std::function<void()> wakeUp);

  // Queues task; any thread.
  void post(Task task);

  // Runs the tasks queued so far, in the order they were posted, on the
  // calling thread (the main thread); a task posted while they run waits
  // for the next drain. Answers how many ran.
  size_t drain();

  // True when no task waits. Any thread.
  bool empty() const;

 private:
  mutable std::mutex lock;
  std::deque<Task> tasks;
  std::function<void()> wakeUp;
};
