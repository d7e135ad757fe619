// Failures of the SQL layer. Every SQLite failure surfaces as sql::Error with
// the extended result code and the engine's message; nothing is swallowed.
//
//   try { conn.execute("..."); } catch (const sql::Error& e) { e.code(); }
#pragma once

#include <stdexcept>
#include <string>

namespace sql {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

  // SQLite's extended result code (SQLITE_CONSTRAINT_FOREIGNKEY, SQLITE_IOERR_WRITE, ...),
  // or SQLITE_ERROR for misuse found by this layer.
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace sql
