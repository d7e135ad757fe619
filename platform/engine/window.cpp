// The Qt Gui embedding: a raster QWindow with a backing store that the
// Cairo rasteriser draws into directly.
#include "platform/engine/window.h"

#include <QBackingStore>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QElapsedTimer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/engine/raster.h"

namespace engine {

namespace {

// Qt timestamps are in milliseconds. They are widened to the microseconds the engine events carry.
std::chrono::microseconds stamp(const QInputEvent* e) { return std::chrono::milliseconds(e->timestamp()); }

// Only left, right and middle map to engine button bits. Any other button is dropped.
int buttonsOf(Qt::MouseButtons b) {
  int out = 0;
  if (b & Qt::LeftButton) out |= kPrimaryButton;
  if (b & Qt::RightButton) out |= kSecondaryButton;
  if (b & Qt::MiddleButton) out |= kMiddleButton;
  return out;
}

KeyModifiers modifiersOf(Qt::KeyboardModifiers m) {
  // The four flags are passed positionally in the order shift, control, alt, meta.
  return {bool(m & Qt::ShiftModifier), bool(m & Qt::ControlModifier), bool(m & Qt::AltModifier),
          bool(m & Qt::MetaModifier)};
}

}  // namespace

// A QWindow subclass owned by DesktopWindow that holds a back-reference to it for the callbacks.
// Frames are paced by a single-shot timer plus an elapsed timer that measures from the start of
// the last frame. The backing store is tied to this window.
class DesktopWindow::Impl : public QWindow {
 public:
  explicit Impl(DesktopWindow& owner) : owner_(owner), store_(this) {
    setSurfaceType(QSurface::RasterSurface);
    // Frames are paced by our own timer at the screen's refresh rate: the
    // platform's update requests are not delivered reliably without a
    // compositor (as under a virtual display).
    pacer_.setSingleShot(true);
    pacer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pacer_, &QTimer::timeout, [this] { frame(); });
    sinceFrame_.start();
  }

  void requestFrame() {
    // A pending timer already means a frame is coming, so repeated requests coalesce.
    if (pacer_.isActive()) return;
    // A missing screen or a rate of 1 Hz or less falls back to 60 Hz.
    double hz = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60.0;
    qint64 interval = qint64(1000.0 / hz);
    // Worked: 60 Hz gives 16 ms. If 10 ms have passed since the last frame began the timer waits 6
    // ms, and if 20 ms have passed the wait clamps to 0.
    qint64 wait = std::max<qint64>(0, interval - sinceFrame_.elapsed());
    pacer_.start(int(wait));
  }

  void present(const Scene& scene, Color background) {
    QSize device = size() * devicePixelRatio();
    // A zero-area window, in device pixels, is not painted.
    if (device.isEmpty()) return;
    store_.resize(size());
    QRect area(QPoint(0, 0), size());
    // beginPaint, endPaint and flush must bracket all drawing into the store.
    store_.beginPaint(area);
    // The cast yields null when the paint device is not a QImage, which sends drawing down the
    // offscreen path.
    auto* image = dynamic_cast<QImage*>(store_.paintDevice());
    if (image && (image->format() == QImage::Format_ARGB32_Premultiplied || image->format() == QImage::Format_RGB32)) {
      image->fill(QColor::fromRgba(background.value));
      // The rasteriser draws straight into the back buffer using its stride and pixel ratio.
      rasterizeInto(*scene.picture(), image->bits(), image->width(), image->height(), int(image->bytesPerLine()),
                    image->devicePixelRatio());
      // last_ keeps premultiplied ARGB so that lastFrame can read four bytes per pixel.
      last_ = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
      // Another back-buffer format: draw into our own image and copy.
      QImage frame(device, QImage::Format_ARGB32_Premultiplied);
      frame.fill(QColor::fromRgba(background.value));
      rasterizeInto(*scene.picture(), frame.bits(), frame.width(), frame.height(), int(frame.bytesPerLine()),
                    devicePixelRatio());
      frame.setDevicePixelRatio(devicePixelRatio());
      QPainter painter(store_.paintDevice());
      painter.drawImage(QPoint(0, 0), frame);
      last_ = frame;
    }
    store_.endPaint();
    store_.flush(area);
  }

  // Returns an empty image before anything has been presented. Rows are copied through
  // constScanLine because bytesPerLine can exceed width × 4.
  Image lastFrame() const {
    if (last_.isNull()) return {};
    std::vector<std::uint32_t> px(std::size_t(last_.width()) * last_.height());
    for (int y = 0; y < last_.height(); ++y)
      std::memcpy(px.data() + std::size_t(y) * last_.width(), last_.constScanLine(y), std::size_t(last_.width()) * 4);
    return Image(last_.width(), last_.height(), std::move(px));
  }

 protected:
  bool event(QEvent* e) override {
    // Update requests run a frame directly instead of going through the pacer.
    if (e->type() == QEvent::UpdateRequest) {
      frame();
      return true;
    }
    // When a close handler is set, the close is reported and ignored, so the window stays open
    // unless the handler closes it. Without a handler, QWindow's default handling applies.
    if (e->type() == QEvent::Close && owner_.onCloseRequested) {
      owner_.onCloseRequested();
      e->ignore();
      return true;
    }
    return QWindow::event(e);
  }

  void exposeEvent(QExposeEvent*) override {
    // Expose events also arrive when the window is hidden, so a frame runs only while it is
    // actually exposed.
    if (isExposed()) frame();
  }

  void resizeEvent(QResizeEvent* e) override {
    // Reports the new logical size and ratio. No frame is requested here.
    if (owner_.onResize) owner_.onResize(Size(e->size().width(), e->size().height()), devicePixelRatio());
  }

  void mousePressEvent(QMouseEvent* e) override { pointer(e, PointerChange::down); }
  void mouseReleaseEvent(QMouseEvent* e) override { pointer(e, PointerChange::up); }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Movement with any button held is a drag move, and without one it is a hover.
    pointer(e, e->buttons() ? PointerChange::move : PointerChange::hover);
  }

  void wheelEvent(QWheelEvent* e) override {
    if (!owner_.onPointer) return;
    PointerEvent p;
    p.change = PointerChange::scroll;
    p.position = {e->position().x(), e->position().y()};
    QPoint pixels = e->pixelDelta();
    // Scroll down is a positive delta; a wheel notch is 120 units.
    if (!pixels.isNull())
      p.scrollDelta = {-double(pixels.x()), -double(pixels.y())};
    else
      p.scrollDelta = {-e->angleDelta().x() / 120.0 * 40, -e->angleDelta().y() / 120.0 * 40};
    p.timeStamp = stamp(e);
    owner_.onPointer(p);
  }

  // Held keys come through as repeat presses.
  void keyPressEvent(QKeyEvent* e) override { key(e, e->isAutoRepeat() ? KeyEventType::repeat : KeyEventType::down); }
  void keyReleaseEvent(QKeyEvent* e) override {
    // Auto-repeat releases are skipped, so a held key yields down, repeats, then a single up.
    if (!e->isAutoRepeat()) key(e, KeyEventType::up);
  }

 private:
  void frame() {
    // Presenting can expose the window again; never nest frames.
    if (inFrame_) {
      pendingAfter_ = true;
      return;
    }
    // Stopping the pacer keeps an earlier timer from firing a second frame. Restarting the elapsed
    // timer makes requestFrame measure from this frame's start.
    pacer_.stop();
    sinceFrame_.restart();
    inFrame_ = true;
    if (owner_.onFrame) owner_.onFrame();
    inFrame_ = false;
    if (pendingAfter_) {
      pendingAfter_ = false;
      // The deferred frame goes through requestFrame, so it waits for the next refresh instead of
      // running at once.
      requestFrame();
    }
  }

  void pointer(QMouseEvent* e, PointerChange change) {
    if (!owner_.onPointer) return;
    PointerEvent p;
    p.change = change;
    // Events from a touchscreen device become touch pointers. All others, including events with no
    // device, count as mouse.
    p.kind = e->pointingDevice() && e->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen
                 ? PointerDeviceKind::touch
                 : PointerDeviceKind::mouse;
    p.buttons = buttonsOf(e->buttons());
    if (change == PointerChange::up) p.buttons = buttonsOf(e->buttons());
    p.position = {e->position().x(), e->position().y()};
    p.timeStamp = stamp(e);
    owner_.onPointer(p);
  }

  void key(QKeyEvent* e, KeyEventType type) {
    if (!owner_.onKey) return;
    KeyEvent k;
    k.type = type;
    // The logical key is Qt's key code and the physical key is the native scan code. The character
    // is the event's text converted to a std::string.
    k.logicalKey = std::uint32_t(e->key());
    k.physicalKey = e->nativeScanCode();
    k.character = e->text().toStdString();
    k.modifiers = modifiersOf(e->modifiers());
    k.timeStamp = stamp(e);
    owner_.onKey(k);
  }

  // A reference is enough because DesktopWindow owns this object through impl_ and outlives it.
  DesktopWindow& owner_;
  QBackingStore store_;
  QImage last_;
  QTimer pacer_;
  QElapsedTimer sinceFrame_;
  // inFrame_ guards against nesting, and pendingAfter_ records a frame asked for during one.
  bool inFrame_ = false, pendingAfter_ = false;
};

DesktopWindow::DesktopWindow(const std::string& title, Size logicalSize) : impl_(std::make_unique<Impl>(*this)) {
  impl_->setTitle(QString::fromStdString(title));
  // The logical size is rounded to whole units for QWindow.
  impl_->resize(int(std::lround(logicalSize.width)), int(std::lround(logicalSize.height)));
}

DesktopWindow::~DesktopWindow() = default;

void DesktopWindow::show() { impl_->show(); }
// Releases the native window. The Impl object stays alive until the DesktopWindow is destroyed.
void DesktopWindow::close() { impl_->destroy(); }
void DesktopWindow::setTitle(const std::string& title) { impl_->setTitle(QString::fromStdString(title)); }
bool DesktopWindow::isVisible() const { return impl_->isVisible(); }
Size DesktopWindow::logicalSize() const { return {double(impl_->width()), double(impl_->height())}; }
double DesktopWindow::devicePixelRatio() const { return impl_->devicePixelRatio(); }
void DesktopWindow::requestFrame() { impl_->requestFrame(); }
void DesktopWindow::present(const Scene& scene, Color background) { impl_->present(scene, background); }
Image DesktopWindow::lastFrame() const { return impl_->lastFrame(); }

}  // namespace engine
