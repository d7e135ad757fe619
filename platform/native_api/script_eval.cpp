/*
 * Runs a user script in a Qt JavaScript engine with no extensions installed, passing it a parsed
 * JSON configuration and returning the object its main function returns, re-encoded as JSON. A
 * Watchdog thread interrupts the engine when the run passes the time limit. An interrupted run
 * surfaces as an error value, so each error path first asks the watchdog whether it fired. Every
 * failure becomes an OpFailure with a readable message. The async operation registered here reads
 * the script and configuration texts and runs the evaluation later, in its closure.
 */
#include "platform/native_api/script_eval.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/native_api/internal/dispatch.h"

namespace nativeapi {
namespace {

std::string describe(const QJSValue& error) {
  // Adds the line number when the error object carries a positive one. Syntax errors also get a
  // note about the language level the engine supports.
  std::string text = error.toString().toStdString();
  const auto line = error.property(QStringLiteral("lineNumber"));
  if (line.isNumber() && line.toInt() > 0) text += " (line " + std::to_string(line.toInt()) + ")";
  if (error.errorType() == QJSValue::SyntaxError) {
    text += "; scripts run as ES2016 JavaScript, newer syntax is not supported";
  }
  return text;
}

// Interrupts the engine when the run takes longer than the limit.
class Watchdog {
 public:
  // Waits on the condition variable until the limit passes or done_ is set; only a timeout sets
  // fired_ and interrupts the engine.
  Watchdog(QJSEngine& engine, std::chrono::milliseconds limit)
      : thread_([this, &engine, limit] {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            engine.setInterrupted(true);
          }
        }) {}
  // Sets done_ and joins the thread. The watchdog is declared after the engine, so it is destroyed
  // first, and its thread never touches a destroyed engine.
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace

std::string evaluateConfigScript(const std::string& script, const std::string& configJson,
                                 std::chrono::milliseconds limit) {
  // The engine cannot exist without the process's Qt application object.
  if (QCoreApplication::instance() == nullptr) throw OpFailure("the script engine is not available in this process");
  QJSEngine engine;  // no extensions installed: only the language's own objects
  std::string result;
  std::string failure;
  {
    Watchdog watchdog(engine, limit);
    // Empty unless the watchdog fired; in that case its message replaces the engine's error text.
    auto timedOut = [&] {
      return watchdog.fired() ? "script stopped: it ran longer than " + std::to_string(limit.count()) + " ms"
                              : std::string();
    };
    // The wrapper stays on the script's first line so error lines match the source.
    const QString source = QStringLiteral("(function(){") + QString::fromStdString(script) +
                           QStringLiteral("\n;return typeof main === 'function' ? main : undefined;})()");
    QJSValue main = engine.evaluate(source, QStringLiteral("script"));
    if (main.isError()) {
      failure = timedOut();
      if (failure.empty()) failure = "script failed: " + describe(main);
    } else if (!main.isCallable()) {
      failure = "script does not define a function main";
    } else {
      QJSValue json = engine.globalObject().property(QStringLiteral("JSON"));
      // Parses with the engine's own JSON.parse, so the script receives an ordinary engine object.
      QJSValue config = json.property(QStringLiteral("parse")).call({QString::fromStdString(configJson)});
      if (config.isError()) {
        failure = "configuration is not valid JSON: " + config.toString().toStdString();
      } else {
        QJSValue out = main.call({config});
        if (out.isError()) {
          failure = timedOut();
          if (failure.empty()) failure = "script failed: " + describe(out);
        } else if (!out.isObject() || out.isArray() || out.isCallable() || out.isNull()) {
          failure = "script did not return a configuration object";
        } else {
          // Serializing can still fail, for example when the result contains a cycle, or it can
          // return a non-string.
          QJSValue text = json.property(QStringLiteral("stringify")).call({out});
          if (text.isError() || !text.isString()) {
            failure = timedOut();
            if (failure.empty()) failure = "script result cannot be written as JSON: " + text.toString().toStdString();
          } else {
            result = text.toString().toStdString();
          }
        }
      }
    }
  }
  if (!failure.empty()) throw OpFailure(failure);
  return result;
}

void registerScriptOperations(OpTable& t) {
  t.async(nativewire::Op::evaluateScript, [](Reader& r) {
    auto script = r.text();
    auto config = r.text();
    return [script = std::move(script), config = std::move(config)] {
      return Writer().text(evaluateConfigScript(script, config)).take();
    };
  });
}

}  // namespace nativeapi
