/*
 * Keeps one process-wide script evaluator, which by default always fails, and wraps each call so
 * that thrown and asynchronous failures both reach callers as a MessageException carrying the
 * error text. handleEvaluate fills in "proxy-providers" in the caller's configuration, sends it
 * and parses the answer as an object. evaluateOutbounds encodes a copy on a worker, evaluates it
 * on the calling side, then on a worker reduces the answer to outbound names and types plus the
 * MATCH rules.
 */
#include "app/common/script_eval.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "platform/runtime/worker.h"

namespace zorvik {
namespace {

class UnavailableEvaluator final : public ScriptEvaluator {
 public:
  rt::Future<std::string> evaluateScript(std::string, std::string) override {
    return rt::Future<std::string>::failed(MessageException("script engine is not available"));
  }
};

// A function-local static, created on first use and shared by the getter and the setter.
std::shared_ptr<ScriptEvaluator>& installed() {
  static std::shared_ptr<ScriptEvaluator> evaluator = std::make_shared<UnavailableEvaluator>();
  return evaluator;
}

std::string errorText(std::exception_ptr error) {
  try {
    // Rethrown only to read what(); an exception of any other type gives a fixed text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// The evaluator's failure, synchronous or not, as the message users see.
rt::Future<std::string> evaluate(ScriptEvaluator& evaluator, std::string script, std::string config) {
  rt::Future<std::string> result;
  try {
    // An evaluator may throw before it returns a future; that case is caught here and turned into
    // the same kind of failed future.
    result = evaluator.evaluateScript(std::move(script), std::move(config));
  } catch (...) {
    return rt::Future<std::string>::failed(MessageException(errorText(std::current_exception())));
  }
  return result.catchError(
      [](std::exception_ptr error) -> std::string { throw MessageException(errorText(error)); });
}

bool isFallbackRule(const Json& rule) {
  if (!rule.is_string()) return false;
  const auto& text = rule.get_ref<const std::string&>();
  // The rule's first comma-separated field is trimmed and upper-cased: " match , DIRECT" gives
  // "MATCH". Rules that are not strings never match.
  auto field = std::string_view(text).substr(0, text.find(','));
  while (!field.empty() && std::isspace(static_cast<unsigned char>(field.front()))) field.remove_prefix(1);
  while (!field.empty() && std::isspace(static_cast<unsigned char>(field.back()))) field.remove_suffix(1);
  std::string upper(field);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper == "MATCH";
}

Json outboundsIn(const Json& config, const char* key) {
  Json out = Json::array();
  auto it = config.find(key);
  if (it == config.end() || !it->is_array()) return out;
  for (const auto& entry : *it) {
    if (!entry.is_object()) continue;
    // value() with a null default keeps entries that lack "name" or "type", with null in their
    // place.
    out.push_back(Json{{"name", entry.value("name", Json())}, {"type", entry.value("type", Json())}});
  }
  return out;
}

}  // namespace

ScriptEvaluator& scriptEvaluator() { return *installed(); }

void setScriptEvaluator(std::shared_ptr<ScriptEvaluator> evaluator) {
  // Passing null restores the evaluator that always fails, so scriptEvaluator() always has an
  // object to return.
  installed() = evaluator ? std::move(evaluator) : std::make_shared<UnavailableEvaluator>();
}

namespace script_eval_detail {

std::string encodeConfig(const Json& config) {
  // Works on a copy, so the caller's configuration is left untouched; handleEvaluate changes its
  // argument instead.
  Json copy = config;
  auto it = copy.find("proxy-providers");
  if (it == copy.end() || it->is_null()) copy["proxy-providers"] = Json::object();
  return copy.dump();
}

Json decodeConfig(const std::string& text) {
  Json decoded = Json::parse(text);
  if (!decoded.is_object()) throw MessageException("script did not return a configuration object");
  return decoded;
}

Json outboundsOf(const std::string& text) {
  const Json config = decodeConfig(text);
  Json rules = Json::array();
  if (auto it = config.find("rules"); it != config.end() && it->is_array()) {
    for (const auto& rule : *it) {
      if (isFallbackRule(rule)) rules.push_back(rule);
    }
  }
  Json out = Json::object();
  out["proxies"] = outboundsIn(config, "proxies");
  out["proxy-groups"] = outboundsIn(config, "proxy-groups");
  out["rules"] = std::move(rules);
  return out;
}

}  // namespace script_eval_detail

rt::Future<Json> handleEvaluate(const std::string& script, Json& config, ScriptEvaluator& evaluator) {
  auto it = config.find("proxy-providers");
  // This changes the caller's configuration in place before it is encoded.
  if (it == config.end() || it->is_null()) config["proxy-providers"] = Json::object();
  return evaluate(evaluator, script, config.dump()).then([](const std::string& result) {
    return script_eval_detail::decodeConfig(result);
  });
}

rt::Future<Json> evaluateOutbounds(std::string script, Json config, ScriptEvaluator& evaluator) {
  // Each future is named before it is awaited: g++ 12 destroys temporaries
  // of a co_await expression twice when the await throws.
  auto encoding = rt::runInWorker([config = std::move(config)] { return script_eval_detail::encodeConfig(config); });
  std::string encoded = co_await encoding;
  auto evaluation = evaluate(evaluator, std::move(script), std::move(encoded));
  std::string result = co_await evaluation;
  auto decoding = rt::runInWorker([result = std::move(result)] { return script_eval_detail::outboundsOf(result); });
  co_return co_await decoding;
}

}  // namespace zorvik
