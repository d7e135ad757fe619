/*
 * Runs request and response calls over the core transport. invoke numbers each call, records a
 * Pending entry, waits for a connection, sends one JSON frame and waits in awaitResponse until the
 * matching answer completes the entry's completer. Incoming frames and transport failures all go
 * through one inbox that a single drain coroutine empties in arrival order. Frames carrying
 * "method" are callbacks for the event bus; every other frame is a response matched by id. The
 * shared alive_ flag lets callbacks and coroutines that outlive the client return without touching
 * its members.
 */
#include "app/core/desktop/rpc_client.h"

#include <charconv>
#include <stdexcept>

#include "app/common/future.h"
#include "app/common/print.h"
#include "app/core/spill.h"
#include "platform/runtime/timer.h"
#include "platform/runtime/worker.h"

namespace zorvik {
namespace {

// Used when invoke gets no timeout; it also bounds the connection wait through kConnectLimit.
constexpr rt::Duration kDefaultLimit = std::chrono::seconds(180);
constexpr rt::Duration kConnectLimit = std::chrono::seconds(10);

// Accepts only a text id that parses whole as a decimal number. For example "42" gives 42, while
// "42x", a numeric 42 and a missing id give nullopt.
std::optional<long long> idNumber(const Json& object) {
  auto it = object.find("id");
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gives a log-friendly text for any stored exception, including ones that do not derive from
// std::exception.
std::string textOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown error";
  }
}

// Completes when either future completes; neither outcome is consumed.
template <class A, class B>
rt::Future<void> firstOf(const rt::Future<A>& a, const rt::Future<B>& b) {
  // Both futures call done. The isCompleted check makes the later of the two a no-op, so
  // completing race twice cannot throw.
  rt::Completer<void> race;
  auto done = [race] {
    if (!race.isCompleted()) race.complete();
  };
  a.onComplete(done);
  b.onComplete(done);
  return race.future();
}

// An "error" that is present must be an object with a text code and message.
std::optional<CoreMethodException> errorOf(const Json& response) {
  // A missing or non-object "error" (null, text, number) counts as no error. Only an object with
  // the wrong shape throws.
  auto it = response.find("error");
  if (it == response.end() || !it->is_object()) return std::nullopt;
  const Json& e = *it;
  if (!e.contains("code") || !e["code"].is_string() || !e.contains("message") || !e["message"].is_string()) {
    throw std::invalid_argument("Core error object needs a text \"code\" and \"message\"");
  }
  return CoreMethodException(e["code"], e["message"], e.contains("details") ? e["details"] : Json());
}

}  // namespace

// lastActivity_ starts at construction, so the first awaitResponse measures its idle time from
// whichever is later, this moment or the call's start.
CoreRpcClient::CoreRpcClient(IpcCoreTransport& transport, std::function<std::string()> spillFolder,
                             CoreEventManager& bus)
    : transport_(transport), spillFolder_(std::move(spillFolder)), bus_(bus),
      lastActivity_(rt::Loop::current().now()) {
  // The listeners hold a copy of the shared flag rather than relying on this. A frame or event
  // delivered after destruction then sees false and is dropped.
  auto alive = alive_;
  frameSub_ = transport_.frames().listen(
      [this, alive](const std::string& frame) {
        if (*alive) receive(frame);
      },
      [](std::exception_ptr e) {
        commonPrint().log("Transport data stream error: " + textOf(e), LogLevel::debug);
      });
  eventSub_ = transport_.events().listen([this, alive](const DesktopTransportEvent& e) {
    if (*alive) receiveEvent(e);
  });
}

// The flag is cleared before cancelling, so a coroutine still suspended in drain or awaitResponse
// sees it when it resumes.
CoreRpcClient::~CoreRpcClient() {
  *alive_ = false;
  frameSub_.cancel();
  eventSub_.cancel();
}

rt::Future<Json> CoreRpcClient::invoke(Json arguments, CoreMethod method, ResultModel model,
                                       std::optional<rt::Duration> timeout) {
  // After close(), calls fail at once with the same code that close() gives to calls that were
  // waiting.
  if (closed_) throw CoreMethodException("transport_disconnected", "Core RPC client is closed");
  const long long id = ++counter_;
  rt::Completer<Json> completer;
  // The entry is stored before any await. A transport failure or close() that happens while
  // waiting for the connection can then fail this call through its completer.
  if (!model) model = defaultResultModel(method);
  pending_.emplace(id, Pending{completer, model});
  const rt::Duration limit = timeout.value_or(kDefaultLimit);
  rt::Loop& loop = rt::Loop::current();
  const rt::TimePoint start = loop.now();
  const std::string wire(coreMethodWireName(method));
  auto alive = alive_;

  std::exception_ptr failure;
  Json result;
  try {
    // The connection wait is capped at the shorter of 10 s and the call's limit; for example, a 5
    // s limit waits at most 5 s.
    auto connected = transport_.waitUntilConnected(std::min(kConnectLimit, limit));
    // The completer can finish first only through close() or a transport failure event. In that
    // case get() rethrows that error and the frame is never sent.
    co_await firstOf(connected, completer.future());
    if (completer.isCompleted()) {
      result = completer.future().get();
    } else {
      try {
        connected.get();
      } catch (const TimeoutException&) {
        throw CoreTimeoutException("Core method " + wire + " timed out");
      }
      // A connection that arrived just as the limit ran out still counts as a timeout, so nothing
      // is sent with no time left to answer.
      if (loop.now() - start >= limit) throw CoreTimeoutException("Core method " + wire + " timed out");
      std::string frame;
      frame.reserve(256);
      // The id goes out as decimal text because idNumber only matches text ids on the way back.
      frame = Json{{"id", std::to_string(id)}, {"method", wire}, {"arguments", arguments}}.dump();
      transport_.send(frame);
      result = co_await awaitResponse(completer, method, limit, start);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return result;
  // If the client was destroyed while suspended, the error is passed on without touching pending_
  // or logging through members.
  if (!*alive) std::rethrow_exception(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const CoreTimeoutException&) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(loop.now() - start).count();
    commonPrint().log("Core method " + wire + " timed out after " + std::to_string(ms) + "ms",
                      LogLevel::warning);
    // The timeout path passes its completer so that the abandoned entry is completed with null. A
    // late response then finds no entry and discards its spill.
    removePending(id, &completer);
    throw;
  } catch (const CoreMethodException&) {
    removePending(id, nullptr);
    throw;
  } catch (...) {
    removePending(id, nullptr);
    // Any other failure, such as a throwing send or a non-timeout wait error, is reported as
    // transport_error, with the original text as details.
    throw CoreMethodException("transport_error", "Unable to send " + wire + " to Core", textOf(failure));
  }
}

// mine is only tested for null. When it is set, the removed entry's own completer is finished with
// null and its future is marked ignored, so nothing reports it as unobserved.
void CoreRpcClient::removePending(long long id, const rt::Completer<Json>* mine) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  Pending removed = it->second;
  pending_.erase(it);
  if (mine != nullptr && !removed.completer.isCompleted()) {
    removed.completer.complete(Json());
    removed.completer.future().ignore();
  }
}

rt::Future<Json> CoreRpcClient::awaitResponse(rt::Completer<Json> completer, CoreMethod method,
                                              rt::Duration limit, rt::TimePoint start) {
  rt::Loop& loop = rt::Loop::current();
  // Hard cap, counted from start: for example, 180 s gives min(540 s, 210 s) = 210 s, and 5 s
  // gives min(15 s, 35 s) = 15 s.
  const rt::Duration hard = std::min(limit * 3, limit + std::chrono::seconds(30));
  auto alive = alive_;
  for (;;) {
    const rt::TimePoint now = loop.now();
    const auto sinceStart = std::chrono::duration_cast<rt::Duration>(now - start);
    const auto sinceActivity =
        *alive ? std::chrono::duration_cast<rt::Duration>(now - lastActivity_) : sinceStart;
    // The idle budget restarts with any response for any call. For example, with a 10 s limit, a
    // start 12 s ago and activity 4 s ago, idle is 6 s; with hard = 30 s, hardLeft is 18 s, so the
    // wait is 6 s.
    const rt::Duration idle = limit - std::min(sinceActivity, sinceStart);
    const rt::Duration hardLeft = hard - sinceStart;
    const rt::Duration wait = std::min(idle, hardLeft);
    // A timer firing with no new activity recomputes a wait below zero and ends the loop here.
    // Otherwise the loop sleeps again for the stretched remainder.
    if (wait < std::chrono::microseconds(1)) {
      throw CoreTimeoutException("Core method " + std::string(coreMethodWireName(method)) + " timed out");
    }
    rt::Completer<void> tick;
    rt::Timer timer = rt::Timer::once(wait, [tick] {
      if (!tick.isCompleted()) tick.complete();
    });
    co_await firstOf(completer.future(), tick.future());
    // The timer is cancelled on every pass, so an answered call leaves no timer pending.
    timer.cancel();
    if (completer.isCompleted()) co_return completer.future().get();
  }
}

rt::Future<void> CoreRpcClient::close() {
  // Repeated calls return the first call's already completed future.
  if (closing_) return *closing_;
  closed_ = true;
  // The map is moved out before failing the entries. Any code run by completeError then sees
  // pending_ already empty, and the loop walks a map that cannot change under it.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : pending) {
    if (!p.completer.isCompleted()) {
      p.completer.completeError(CoreMethodException("transport_disconnected", "Core RPC client is closed"));
    }
  }
  frameSub_.cancel();
  eventSub_.cancel();
  closing_ = rt::Future<void>::value();
  return *closing_;
}

void CoreRpcClient::receiveEvent(const DesktopTransportEvent& event) {
  std::exception_ptr error;
  if (auto* f = std::get_if<TransportFailed>(&event)) {
    error = std::make_exception_ptr(
        CoreMethodException("transport_error", "Core transport failed", f->error ? textOf(f->error) : ""));
  } else if (std::holds_alternative<TransportDisconnected>(event)) {
    error = std::make_exception_ptr(
        CoreMethodException("transport_disconnected", "Core transport disconnected"));
  } else {
    return;
  }
  // The ids are taken when the event arrives and queued behind earlier frames. Answers received
  // before the failure still complete their calls, and calls made afterwards are not failed.
  PendingFailure item{error, {}};
  for (const auto& [id, p] : pending_) item.ids.push_back(id);
  receive(std::move(item));
}

void CoreRpcClient::receive(InboxItem item) {
  inbox_.push_back(std::move(item));
  // Only one drain runs at a time. Items arriving while it is suspended on a worker wait in the
  // inbox, so no frame overtakes a larger one ahead of it.
  if (!draining_) drain().ignore();
}

rt::Future<void> CoreRpcClient::drain() {
  draining_ = true;
  auto alive = alive_;
  while (*alive && !inbox_.empty()) {
    InboxItem item = std::move(inbox_.front());
    inbox_.pop_front();
    // Ids already answered or removed are skipped, and a completer finished in the meantime is
    // left as it is.
    if (auto* failure = std::get_if<PendingFailure>(&item)) {
      for (long long id : failure->ids) {
        auto it = pending_.find(id);
        if (it == pending_.end()) continue;
        Pending p = it->second;
        pending_.erase(it);
        if (!p.completer.isCompleted()) p.completer.completeError(failure->error);
      }
      continue;
    }
    std::string& frame = std::get<std::string>(item);
    std::optional<Json> decoded;
    std::exception_ptr error;
    if (frame.size() < kWorkerFrameBytes) {
      // Only pending calls that carry a result model are passed along, so decodeFrame applies a
      // model only to answers for those calls.
      std::map<long long, ResultModel> models;
      for (const auto& [id, p] : pending_) {
        if (p.model) models.emplace(id, p.model);
      }
      try {
        decoded = decodeFrame(frame, models);
      } catch (...) {
        error = std::current_exception();
      }
    } else {
      std::map<long long, ResultModel> models;
      for (const auto& [id, p] : pending_) {
        if (p.model) models.emplace(id, p.model);
      }
      try {
        auto work = rt::runInWorker(
            [bytes = std::move(frame), models = std::move(models)] { return decodeFrame(bytes, models); });
        decoded = co_await work;
      } catch (...) {
        error = std::current_exception();
      }
      // The client may have been destroyed during the worker await. Breaking here also leaves
      // draining_ untouched.
      if (!*alive) break;
    }
    try {
      if (error) std::rethrow_exception(error);
      handleDecoded(*decoded);
    } catch (const std::exception& e) {
      // A frame that fails to decode or handle is logged and dropped, and the loop carries on with
      // the next item.
      commonPrint().log(std::string("Failed to parse transport data: ") + e.what(), LogLevel::error);
    }
  }
  // After destruction, draining_ belongs to freed memory and must not be written.
  if (*alive) draining_ = false;
}

Json CoreRpcClient::decodeFrame(const std::string& bytes, const std::map<long long, ResultModel>& models) {
  // Throws on invalid JSON. drain catches that and logs it.
  Json object = Json::parse(bytes);  // strict UTF-8
  if (!object.is_object()) throw std::invalid_argument("Core transport data is not an object");
  // Callbacks, and answers whose id is not a numeric text or has no model, are returned unchanged.
  if (object.contains("method")) return object;
  auto id = idNumber(object);
  if (!id) return object;
  auto it = models.find(*id);
  if (it == models.end()) return object;
  return withResultModel(it->second, std::move(object));
}

void CoreRpcClient::handleDecoded(const Json& object) {
  if (object.contains("method")) {
    handleCallback(object);
  } else {
    handleResponse(object);
  }
}

void CoreRpcClient::handleCallback(const Json& object) {
  const Json& m = object["method"];
  if (!m.is_string()) throw std::invalid_argument("Core callback method is not a text");
  // Only the message callback is delivered; any other recognised method is logged and ignored.
  CoreMethod method = coreMethodFromWire(m.get<std::string>());
  if (method != CoreMethod::message) {
    commonPrint().log("Unknown core callback method: " + m.get<std::string>(), LogLevel::warning);
    return;
  }
  Json args = object.contains("arguments") ? object["arguments"] : Json();
  std::vector<Json> items;
  // arguments may be an array of events or a single event; a missing value becomes one null item,
  // which the object check then skips.
  if (args.is_array()) {
    for (const auto& a : args) items.push_back(a);
  } else {
    items.push_back(args);
  }
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    try {
      // Each event is parsed on its own, so one bad event does not stop the rest from being sent.
      bus_.sendEvent(CoreEvent::fromJson(item));
    } catch (const std::exception& e) {
      commonPrint().log(std::string("Unable to parse Core event: ") + e.what(), LogLevel::error);
    }
  }
}

void CoreRpcClient::handleResponse(const Json& object) {
  const auto id = idNumber(object);
  std::optional<CoreMethodException> error;
  std::exception_ptr undecodable;
  try {
    error = errorOf(object);
  } catch (...) {
    undecodable = std::current_exception();
  }
  // A malformed error with no usable id cannot be matched to a call, so it is only rethrown for
  // drain to log.
  if (undecodable && !id) std::rethrow_exception(undecodable);
  // Every readable response refreshes the activity time. This stretches the idle budget of every
  // call still waiting in awaitResponse.
  lastActivity_ = rt::Loop::current().now();
  std::optional<Pending> entry;
  if (id) {
    if (auto it = pending_.find(*id); it != pending_.end()) {
      entry = it->second;
      pending_.erase(it);
    }
  }
  const std::string folder = spillFolder_ ? spillFolder_() : std::string();
  // With no entry, or with a call that already timed out, nobody will read the answer, so any file
  // it refers to is removed.
  if (!entry || entry->completer.isCompleted()) {
    discardSpilledResponse(object, folder);
    if (undecodable) std::rethrow_exception(undecodable);
    return;
  }
  if (undecodable) {
    // Fail the call now rather than leave it to its time limit.
    entry->completer.completeError(
        CoreMethodException("invalid_response", "Core answered with an error that cannot be read: " +
                                                    textOf(undecodable)));
    discardSpilledResponse(object, folder);
    std::rethrow_exception(undecodable);
  }
  // With no "file", or a null one, the answer is inline; only a present non-null "file" takes the
  // spill path below.
  if (!object.contains("file") || object["file"].is_null()) {
    if (error) {
      entry->completer.completeError(*error);
    } else {
      entry->completer.complete(object.contains("result") ? object["result"] : Json());
    }
    return;
  }
  auto alive = alive_;
  auto completer = entry->completer;
  resolveSpilledResponse(object, entry->model, folder)
      .then([this, alive, completer](const Json& resolved) {
        // The call may have timed out while the spill was being read; in that case the resolved
        // answer is dropped.
        if (!completer.isCompleted()) settle(completer, resolved);
      })
      .ignore();
}

void CoreRpcClient::settle(const rt::Completer<Json>& completer, const Json& response) {
  std::optional<CoreMethodException> error;
  try {
    error = errorOf(response);
  } catch (const std::exception& e) {
    // A malformed error object inside a resolved spill fails the call as spill_error and does not
    // throw past the callback.
    completer.completeError(CoreMethodException("spill_error", e.what()));
    return;
  }
  if (error) {
    completer.completeError(*error);
  } else {
    completer.complete(response.contains("result") ? response["result"] : Json());
  }
}

}  // namespace zorvik
