// Listed first: the lifecycle test needs the bridge still unbound.
#include "app/native_api/native_lib.h"

#include <QCoreApplication>

#include "app/native_api/rope.h"
#include "app/native_api/tests/test_support.h"

namespace zorvik::testing {

// Creates the Qt application once, before the loop. Both are deliberately never deleted, so they
// outlive every test in the binary.
NativeTestLoop& loop() {
  // The library's script engine needs the process's Qt application, as in the client.
  static int argc = 1;
  static char name[] = "native_api_client_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  static NativeTestLoop* l = new NativeTestLoop();
  return *l;
}

// Calls loop() first so that the Qt application exists. It returns at once if already bound;
// otherwise it runs the loop until init completes, and get rethrows any failure.
void ensureBound() {
  loop();
  if (isNativeLibInitialized()) return;
  auto f = NativeLib::instance().init();
  loop().runUntil([&] { return f.isCompleted(); });
  ASSERT_TRUE(f.isCompleted());
  f.get();
}

namespace {

// Returns the failure's message, or an empty string when the future succeeded.
std::string errorText(const rt::Future<void>& f) {
  try {
    f.get();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Must run before any other binding: refusals come first, then a successful bind, then a refused
// second init.
TEST(NativeLibTest, BindsOnceAfterRefusingWhatDoesNotFit) {
  loop();
  ASSERT_FALSE(isNativeLibInitialized()) << "another test bound the bridge first";
  try {
    RopeBridge::create("x");
    FAIL() << "no failure";
  } catch (const NativeStateError& e) {
    EXPECT_EQ(std::string(e.what()), "the native bridge has not been initialised; await NativeLib.init first");
  }
  // The unbound client refuses on its own side, so the library's counter stays 0.
  EXPECT_EQ(callCount(nativewire::Op::ropeCreate), 0);  // nothing reached the library

  auto missing = NativeLib::instance().init("/nonexistent/libnative_api.so");
  loop().flush();
  EXPECT_NE(errorText(missing).find("cannot open the native library /nonexistent/libnative_api.so"), std::string::npos);

  // The mismatching library sits beside the real one.
  const std::string mismatch = libraryPath().substr(0, libraryPath().rfind('/')) + "/libnative_api_mismatch.so";
  auto wrong = NativeLib::instance().init(mismatch);
  loop().flush();
  EXPECT_EQ(errorText(wrong),
            "the client and the native library are out of sync: the client expects interface -1212020668, "
            "the library has 12345");
  EXPECT_FALSE(isNativeLibInitialized());

  // Earlier failed attempts leave binding possible.
  ensureBound();
  EXPECT_TRUE(isNativeLibInitialized());
  // Initialisation reaches the library exactly once.
  EXPECT_EQ(callCount(nativewire::Op::initApp), 1);
  auto twice = NativeLib::instance().init();
  loop().flush();
  EXPECT_EQ(errorText(twice), "the native bridge may not be initialised twice");
  EXPECT_TRUE(isNativeLibInitialized());
}

}  // namespace
}  // namespace zorvik::testing
