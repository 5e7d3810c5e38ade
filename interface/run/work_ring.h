// An ordered work ring: the one way the threaded passes share their pieces
// out among worker threads and take the results back in order.
#ifndef NSEQ_INTERFACE_RUN_WORK_RING_H
#define NSEQ_INTERFACE_RUN_WORK_RING_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "interface/run/run.h"

namespace nseq {

// Pieces numbered in the order of the text, shared among worker threads:
// workers claim them in that order, finish them in any order, and they are
// consumed in order, by the worker that finishes the first piece not yet
// consumed (it takes every finished piece after it too, while the others
// go on; a thread of its own that consumed them was woken for every piece,
// and took a processor from a worker where they are few). The ring holds
// the pieces from the first not consumed on, so a slow piece holds up at
// most as many pieces as the ring has slots. The first failure wins and
// stops every thread.
template <class Slot> class WorkRing {
public:
  explicit WorkRing(std::size_t size) : slots_(size), done_(size) {}
  ~WorkRing() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopLocked(RunStatus::ok);
    }
    join();
  }
  WorkRing(const WorkRing &) = delete;
  WorkRing &operator=(const WorkRing &) = delete;

  std::size_t size() const { return slots_.size(); }
  Slot &slot(std::uint64_t n) { return slots_[n % slots_.size()]; }

  // Starts up to `workers` threads running `work`, each guarded. False when
  // not even one could be started: the caller then works alone.
  template <class Work> bool start(unsigned workers, Work work) {
    try {
      threads_.reserve(workers);
      for (unsigned i = 0; i < workers; ++i)
        threads_.emplace_back([this, work] { guarded(work); });
    } catch (...) {
      // Fewer threads than asked for still share the work.
    }
    return !threads_.empty();
  }
  // Waits for every thread; the first failure, or ok.
  RunStatus join() {
    for (std::thread &thread : threads_)
      thread.join();
    threads_.clear();
    return status_;
  }

  // Runs `body`; an exception stops the run as out of memory (the only
  // one the passes throw).
  template <class Body> void guarded(Body body) {
    try {
      body();
    } catch (...) {
      fail(RunStatus::noMemory);
    }
  }

  // Supplying pieces. All of them at once, when each worker reads its own:
  void supplyAll(std::uint64_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    available_ = count;
    supplyEnded_ = true;
    claim_.notify_all();
  }
  // ... or one after another: waits until the slot of the next piece is
  // free, for the caller to fill; false once the run is stopped.
  bool waitForRoom() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock,
               [&] { return stop_ || available_ - consumed_ < slots_.size(); });
    return !stop_;
  }
  Slot &nextToSupply() { return slot(available_); }
  // The slot of the next piece is filled (`more`), or the text has ended.
  void supplied(bool more) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (more) {
      ++available_;
      claim_.notify_one();
    } else {
      supplyEnded_ = true;
      claim_.notify_all();
    }
  }

  // Claims the next piece in order, once it is supplied and has room in
  // the ring; `reset` runs on its slot under the lock. False at the end of
  // the pieces or once the run is stopped. A worker woken here wakes the
  // next one only while it leaves a piece to claim (or the end to see), so
  // that the consumer that frees slots wakes one worker, not all: waking
  // all of them after each write cost the consumer about 40 microseconds
  // on a virtual machine, while the output waited.
  template <class Reset> bool claim(std::uint64_t &n, Reset reset) {
    std::unique_lock<std::mutex> lock(mutex_);
    claim_.wait(lock, [&] { return stop_ || claimable() || atEnd(); });
    if (stop_ || claimed_ == available_) {
      claim_.notify_one();
      return false;
    }
    n = claimed_++;
    done_[n % slots_.size()] = false;
    reset(slot(n));
    if (claimable() || atEnd())
      claim_.notify_one();
    return true;
  }

  // Piece `n` is finished. When it is the first not consumed and no other
  // worker is consuming, consumes the finished pieces from it on:
  // `consume(first, end)`, without the lock, for the pieces [first, end).
  // A result that is no success stops the run; `last` stops it as done.
  struct Consumed {
    RunStatus status = RunStatus::ok;
    bool last = false;
  };
  template <class Consume> void finish(std::uint64_t n, Consume consume) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_[n % slots_.size()] = true;
    if (consuming_ || n != consumed_)
      return;
    consuming_ = true;
    consumeFinished(lock, consume);
    consuming_ = false;
  }
  // For a step between claiming and finishing that waits on other pieces:
  // `ready` and the notice are under the ring's lock.
  std::unique_lock<std::mutex> lock() {
    return std::unique_lock<std::mutex>(mutex_);
  }
  // Waits until `ready()`; false once the run is stopped.
  template <class Ready>
  bool waitUntil(std::unique_lock<std::mutex> &lock, Ready ready) {
    turn_.wait(lock, [&] { return stop_ || ready(); });
    return !stop_;
  }
  void notifyWaiting() { turn_.notify_all(); }
  // Under the lock: the pieces claimed so far.
  std::uint64_t claimed() const { return claimed_; }

  // The first failure ends the run.
  void fail(RunStatus status) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopLocked(status);
  }

private:
  // Under the lock: a piece is supplied, not claimed, and has room.
  bool claimable() const {
    return claimed_ < available_ && claimed_ - consumed_ < slots_.size();
  }
  bool atEnd() const { return supplyEnded_ && claimed_ == available_; }
  bool isFinished(std::uint64_t n) const {
    return n < claimed_ && done_[n % slots_.size()];
  }
  // Consumes the finished pieces from consumed_ on, in runs.
  template <class Consume>
  void consumeFinished(std::unique_lock<std::mutex> &lock, Consume &consume) {
    while (!stop_ && isFinished(consumed_)) {
      std::uint64_t end = consumed_;
      while (end - consumed_ < slots_.size() && isFinished(end))
        ++end;
      lock.unlock();
      const Consumed result = consume(consumed_, end);
      lock.lock();
      if (result.status != RunStatus::ok || result.last) {
        stopLocked(result.status);
        return;
      }
      consumed_ = end;
      room_.notify_one();
      claim_.notify_one();
    }
  }
  // Once stopped, a failure that follows (a piece past the end of the text,
  // say) changes nothing.
  void stopLocked(RunStatus status) {
    if (!stop_)
      status_ = status;
    stop_ = true;
    room_.notify_all();
    claim_.notify_all();
    turn_.notify_all();
  }

  std::vector<Slot> slots_;
  std::vector<bool> done_; // by slot: its piece is finished
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  // Who waits for what: a supplier for a free slot, a worker for a piece
  // to claim, or for another piece (turn_).
  std::condition_variable room_, claim_, turn_;
  // Pieces by their place in the text: [consumed_, available_) are in the
  // ring, [consumed_, claimed_) claimed by workers.
  std::uint64_t available_ = 0, claimed_ = 0, consumed_ = 0;
  bool supplyEnded_ = false;
  bool consuming_ = false; // a worker is consuming finished pieces
  bool stop_ = false;
  RunStatus status_ = RunStatus::ok;
};

} // namespace nseq

#endif
