// The application's loop: microtasks, timers and posted work driven by Qt's
// event loop on the GUI thread, so Qt sockets, processes and network replies
// complete on the same thread as everything else. Needs a QCoreApplication
// (or subclass) to exist first.
//
//   QGuiApplication app(argc, argv);
//   rt::QtLoop loop;
//   return loop.exec();
#pragma once

#include <memory>

#include "platform/runtime/loop.h"

class QObject;
class QTimer;

namespace rt {

class QtLoop final : public Loop {
 public:
  QtLoop();
  ~QtLoop() override;
  int exec();
  void quit(int code = 0);

 private:
  void timersChanged() override;
  void microtaskScheduled() override;
  void onTimer();

  RealClock real_;
  std::unique_ptr<QObject> context_;
  QTimer* timer_ = nullptr;
  bool drainQueued_ = false;
};

// A test loop on the fake clock that also serves Qt events while it waits,
// so real sockets and processes progress while time stays fake.
class QtTestLoop final : public TestLoop {
 public:
  QtTestLoop();
  ~QtTestLoop() override;

  // While true, runUntil keeps serving Qt events instead of jumping time.
  void setExternalWork(bool pending) { external_ = pending; }

 protected:
  void waitForPosted(std::chrono::steady_clock::time_point deadline) override;
  bool externalWorkPending() override { return external_; }

 private:
  bool external_ = true;
};

}  // namespace rt
