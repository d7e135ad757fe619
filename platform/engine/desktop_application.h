// The process-wide desktop application object the window embedding needs
// (one per process, created first on the UI thread).
//
//   engine::DesktopApplication app(argc, argv);
//   rt::QtLoop loop;
#pragma once

#include <memory>

namespace engine {

class DesktopApplication {
 public:
  DesktopApplication(int& argc, char** argv);
  ~DesktopApplication();
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
