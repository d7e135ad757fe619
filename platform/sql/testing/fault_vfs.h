// A VFS for tests that passes everything to the default one and fails the
// Nth write, sync or truncate with an I/O error, so a test can walk a
// transaction step by step and check nothing is lost or torn.
//
//   sql::testing::FaultVfs::install();
//   sql::testing::FaultVfs::failAt(3);   // the third I/O step fails
//   auto conn = sql::Connection::open(path, {.vfs = sql::testing::FaultVfs::kName});
#pragma once

namespace sql::testing {

class FaultVfs {
 public:
  static constexpr const char* kName = "zorvik-fault";
  // Registers the VFS once (not as the default).
  static void install();
  // Fails the n-th I/O step from now (1-based); 0 turns failing off.
  static void failAt(int n);
  // I/O steps counted since the last failAt or reset.
  static int steps();
  static void reset();
  static bool fired();
};

}  // namespace sql::testing
