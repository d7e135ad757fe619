/*
 * Tests the Qt-backed loops with real local TCP sockets. The runtime's timers and microtasks
 * interleave with Qt signals, and all of it runs on the main thread. QtTestLoop serves Qt events
 * and worker results while runUntil waits on a predicate.
 */
#include "platform/runtime/qt_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "platform/runtime/future.h"
#include "platform/runtime/timer.h"
#include "platform/runtime/worker.h"

namespace rt {
namespace {

using namespace std::chrono_literals;

// One QCoreApplication serves the whole test binary, reusing an instance if one already exists.
// argc and argv are static because Qt requires them to outlive the application object.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "runtime_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                    : new QCoreApplication(argc, argv);
  return *instance;
}

TEST(QtLoopTest, SocketSignalsAndRuntimeTimersShareOneThread) {
  app();
  QtLoop loop;
  const QThread* mainThread = QThread::currentThread();
  std::vector<std::string> events;
  bool allOnMain = true;
  auto note = [&](std::string what) {
    // Stays true only if every noted event ran on the thread that started the test.
    allOnMain = allOnMain && QThread::currentThread() == mainThread;
    events.push_back(std::move(what));
  };

  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QTcpSocket client;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* peer = server.nextPendingConnection();
    note("accepted");
    // Scheduled from inside a Qt signal handler, this microtask is expected to run before the
    // socket's later readyRead.
    loop.scheduleMicrotask([&] { note("microtask after accept"); });
    QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] {
      note("read " + peer->readAll().toStdString());
      Timer::once(5ms, [&] {
        note("timer after read");
        // quit(0) makes exec() return 0, which the test expects.
        loop.quit(0);
      });
    });
  });
  Timer::once(1ms, [&] {
    note("timer connects");
    // The connection starts only after the 1 ms timer, so "timer connects" comes first.
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QObject::connect(&client, &QTcpSocket::connected, [&] { client.write("ping"); });
  });
  // Bounds the test if the socket never answers.
  Timer::once(10s, [&] { loop.quit(1); });
  EXPECT_EQ(loop.exec(), 0);
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(events, (std::vector<std::string>{"timer connects", "accepted", "microtask after accept", "read ping",
                                              "timer after read"}));
}

TEST(QtLoopTest, TestLoopServesQtEventsAndWorkersOnFakeTime) {
  app();
  QtTestLoop loop;
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, server.serverPort());
  bool accepted = false;
  QObject::connect(&server, &QTcpServer::newConnection, [&] { accepted = true; });
  auto computed = runInWorker([] { return 6 * 7; });
  // Waits up to 10 s for both the Qt accept signal and the worker's result.
  ASSERT_TRUE(loop.runUntil([&] { return accepted && computed.isCompleted(); }, 10s));
  EXPECT_EQ(computed.get(), 42);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

TEST(QtLoopTest, DueTimerFiresWhileOutsideWorkIsPending) {
  app();
  QtTestLoop loop;
  bool fired = false;
  // A zero-delay timer must fire while socket and worker work from the earlier test may still be
  // pending.
  Timer::once(Duration::zero(), [&] { fired = true; });
  EXPECT_TRUE(loop.runUntil([&] { return fired; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace rt
