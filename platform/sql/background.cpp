/*
 * Runs a Connection on one worker thread that drains a mutex-guarded task queue in order. The
 * connection is opened on the first task, and each task gets either the connection or the
 * remembered open error. Change notifications raised on the worker are posted back to the creating
 * loop and fanned out to the watches there. The destructor stops the worker only after the queue
 * is drained, then joins it.
 */
#include "platform/sql/background.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sql/error.h"

namespace sql {

// Held by shared_ptr so the worker thread's lambda keeps it alive. Only the worker touches the
// fields below the queue once the thread has started.
struct BackgroundConnection::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> queue;
  bool stop = false;
  std::thread thread;
  // Worker-thread state.
  Opener opener;
  std::unique_ptr<Connection> connection;
  std::exception_ptr openError;
  bool opened = false;
  std::function<void(const TableSet&)> onChange;

  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stop || !queue.empty(); });
        // The loop ends only when stop is set and the queue is empty, so tasks posted before
        // destruction still run.
        if (queue.empty()) break;
        task = std::move(queue.front());
        queue.pop_front();
      }
      if (!opened) {
        // Set before the opener runs, so a failing opener runs only once. Its failure is stored
        // and passed to every later task.
        opened = true;
        try {
          connection = opener();
          connection->addChangeListener(onChange);
        } catch (...) {
          connection.reset();
          openError = std::current_exception();
        }
      }
      // Each task gets either a connection with no error or a null connection with openError set.
      task(connection.get(), openError);
    }
    // The connection is destroyed on the worker thread, after the last task.
    connection.reset();
  }
};

BackgroundConnection::BackgroundConnection(Opener opener)
    : shared_(std::make_shared<Shared>()), alive_(std::make_shared<bool>(true)) {
  shared_->opener = std::move(opener);
  auto poster = rt::Loop::current().poster();
  std::weak_ptr<bool> alive = alive_;
  // Runs on the worker thread. It only posts to the loop, and `this` is used there only while
  // alive_ still exists.
  shared_->onChange = [this, poster, alive](const TableSet& tables) {
    poster->post([this, alive, tables] {
      if (!alive.expired()) tablesChanged(tables);
    });
  };
  shared_->thread = std::thread([shared = shared_] { shared->work(); });
}

BackgroundConnection::~BackgroundConnection() {
  // alive_ is reset first so change notifications already posted are dropped instead of reaching a
  // destroyed object.
  alive_.reset();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  // Joining waits for every queued task, including pending run and close tasks.
  shared_->thread.join();
}

void BackgroundConnection::post(Task task) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(task));
  }
  shared_->wake.notify_one();
}

rt::Future<void> BackgroundConnection::close() {
  rt::Completer<void> done;
  auto poster = rt::Loop::current().poster();
  poster->workerStarted();
  Shared* shared = shared_.get();
  // close is queued like any statement, so it runs after every task posted before it. The raw
  // Shared pointer is used on the worker, whose thread holds Shared alive.
  post([shared, done, poster](Connection* c, std::exception_ptr) {
    std::exception_ptr error;
    if (c != nullptr) {
      try {
        c->close();
      } catch (...) {
        error = std::current_exception();
      }
    }
    shared->connection.reset();
    // Marking the connection as opened with a misuse error keeps the opener from running again.
    // Every later task then fails with that error.
    shared->opened = true;
    shared->openError = std::make_exception_ptr(Error(SQLITE_MISUSE, "database connection is closed"));
    poster->post([done, error] {
      if (error) {
        done.completeError(error);
      } else {
        done.complete();
      }
    });
    poster->workerFinished();
  });
  return done.future();
}

std::size_t BackgroundConnection::watchCount() const { return watches_.size(); }

void BackgroundConnection::addWatch(const std::shared_ptr<WatchState>& state) { watches_.push_back(state); }

void BackgroundConnection::removeWatch(WatchState* state) {
  std::erase_if(watches_, [state](const auto& w) { return w.get() == state; });
}

void BackgroundConnection::tablesChanged(const TableSet& tables) {
  // Iterates over a copy, so watches added or removed while the loop runs do not disturb the
  // iteration.
  auto watches = watches_;
  for (const auto& w : watches) {
    bool hit = std::any_of(tables.begin(), tables.end(), [&](const std::string& t) { return w->tables.count(t) != 0; });
    if (!hit || w->cancelled) continue;
    // A read already in flight only marks the watch dirty. Its completion then runs one more read,
    // so several changes during a read cause a single re-read.
    if (w->reading) {
      w->dirty = true;
    } else {
      w->refresh();
    }
  }
}

}  // namespace sql
