// Outbound scripts: a user script rewrites a profile's configuration before
// it is built. The script engine lives behind ScriptEvaluator (the native
// library's evaluateScript in the application); this side only encodes the
// configuration, hands both texts over and decodes the answer. Runs on the
// loop thread; evaluateOutbounds does its JSON work on background workers.
//
//   setScriptEvaluator(nativeEvaluator);
//   Json rewritten = co_await handleEvaluate(script.text, config);
#pragma once

#include <memory>
#include <string>

#include "app/common/json.h"
#include "app/common/message_exception.h"
#include "platform/runtime/future.h"

namespace zorvik {

// Runs a script over a configuration's JSON text and completes with the
// JSON text of the result; the failure's text is shown to the user.
class ScriptEvaluator {
 public:
  virtual ~ScriptEvaluator() = default;
  virtual rt::Future<std::string> evaluateScript(std::string script, std::string config) = 0;
};

// The process-wide evaluator. Until one is installed every evaluation fails
// with "script engine is not available".
ScriptEvaluator& scriptEvaluator();
void setScriptEvaluator(std::shared_ptr<ScriptEvaluator> evaluator);

// The rewritten configuration. A missing or null "proxy-providers" is set to
// an empty object in config itself before the script sees it. An evaluation
// failure becomes a MessageException with its text; a result that is not
// JSON fails with the JSON decoder's error.
rt::Future<Json> handleEvaluate(const std::string& script, Json& config,
                                ScriptEvaluator& evaluator = scriptEvaluator());

// The evaluator must outlive the call.
// Only the outbounds and the fallback rules of the rewritten configuration:
// an object with "proxies" and "proxy-groups" (each entry reduced to its
// "name" and "type") and "rules" (the MATCH lines), ready for the profile
// configuration reader.
rt::Future<Json> evaluateOutbounds(std::string script, Json config,
                                   ScriptEvaluator& evaluator = scriptEvaluator());

namespace script_eval_detail {
std::string encodeConfig(const Json& config);
Json decodeConfig(const std::string& text);
Json outboundsOf(const std::string& text);
}  // namespace script_eval_detail

}  // namespace zorvik
