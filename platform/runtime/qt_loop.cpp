#include "platform/runtime/qt_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace rt {

QtLoop::QtLoop() : Loop(real_), context_(std::make_unique<QObject>()) {
  timer_ = new QTimer(context_.get());
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_, &QTimer::timeout, context_.get(), [this] { onTimer(); });
  QObject* ctx = context_.get();
  setWake([this, ctx] {
    QMetaObject::invokeMethod(ctx, [this] { runPosted(); }, Qt::QueuedConnection);
  });
}

QtLoop::~QtLoop() {
  // Close the poster before the context goes so no wake reaches it.
  setWake(nullptr);
}

int QtLoop::exec() { return QCoreApplication::exec(); }

void QtLoop::quit(int code) { QCoreApplication::exit(code); }

void QtLoop::timersChanged() {
  auto due = nextTimerDue();
  if (!due) {
    timer_->stop();
    return;
  }
  // Rounded up, so the timer never wakes before the earliest due time.
  const auto ms = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*due - now()).count());
  timer_->start(static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000)));
}

void QtLoop::onTimer() {
  const auto t = now();
  while (auto due = nextTimerDue()) {
    if (*due > t) break;
    fireEarliestTimer();
  }
  timersChanged();
}

void QtLoop::microtaskScheduled() {
  if (drainQueued_) return;
  drainQueued_ = true;
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        drainQueued_ = false;
        drainMicrotasks();
      },
      Qt::QueuedConnection);
}

QtTestLoop::QtTestLoop() {
  QThread* self = QThread::currentThread();
  setWake([self] {
    if (auto* d = QAbstractEventDispatcher::instance(self)) d->wakeUp();
  });
}

QtTestLoop::~QtTestLoop() { setWake(nullptr); }

void QtTestLoop::waitForPosted(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto* dispatcher = QAbstractEventDispatcher::instance();
  if (left.count() <= 0 || dispatcher == nullptr) return;
  // Serve what is there; block only when that produced nothing. A real
  // timer bounds the block and a post from a worker wakes it; neither
  // stands in for fake time.
  if (dispatcher->processEvents(QEventLoop::AllEvents)) return;
  QTimer bound;
  bound.setSingleShot(true);
  bound.start(static_cast<int>(left.count()));
  dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace rt
