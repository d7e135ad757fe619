/*
 * Owns the process's QGuiApplication behind a private Impl, so it lives exactly as long as this
 * object does.
 */
#include "platform/engine/desktop_application.h"

#include <QGuiApplication>

namespace engine {

struct DesktopApplication::Impl {
  Impl(int& argc, char** argv) : app(argc, argv) {}
  QGuiApplication app;
};

DesktopApplication::DesktopApplication(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {}
DesktopApplication::~DesktopApplication() = default;

}  // namespace engine
