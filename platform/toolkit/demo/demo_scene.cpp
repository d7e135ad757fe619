/*
 * Builds the demo's component tree: a flat background, sixteen rows of text, a rounded glass panel
 * that blurs what lies beneath it, and a strip holding a spring-animated ball. SpringBallState
 * owns an animation controller. Every tick of the controller calls setState, and each completed
 * spring starts the next swing toward the opposite end, so the ball keeps moving as long as the
 * state lives. The ball's position is computed inside a LayoutBuilder because its travel depends
 * on the width it is given at layout.
 */
#include "platform/toolkit/demo/demo_scene.h"

#include <memory>
#include <string>

#include "platform/toolkit/animation.h"
#include "platform/toolkit/basic.h"
#include "platform/toolkit/layout_builder.h"
#include "platform/toolkit/text.h"

namespace ui::demo {

namespace {

// The label and value of a row pass opposite values of alternate, so the two colours swap both
// within a row and from row to row.
TextStyle rowStyle(bool alternate) {
  TextStyle s;
  s.fontFamily = "DejaVu Sans";
  s.fontSize = 15;
  s.color = alternate ? Color(0xff1d3557) : Color(0xff457b9d);
  // The OpenType tnum feature asks for tabular figures, which keep the digits of the ms column
  // equal in width.
  s.fontFeatures = std::vector<engine::FontFeature>{{"tnum", 1}};
  return s;
}

ComponentPtr rows() {
  Children kids;
  for (int i = 0; i < 16; ++i) {
    auto label = make<Text>("Row " + std::to_string(i + 1), rowStyle(i % 2 == 0));
    // Each row gets a fixed value; row 8 shows 8 * 137 % 1000 = 96 ms.
    auto value = make<Text>(std::to_string((i + 1) * 137 % 1000) + " ms", rowStyle(i % 2 == 1));
    auto row = std::make_shared<Row>(Children{make<Expanded>(label), value});
    // Key::value(i) keys each row by its own index.
    kids.push_back(make<Padding>(EdgeInsets::symmetric(16, 3), row, Key::value(i)));
  }
  auto column = std::make_shared<Column>(kids);
  // Stretch asks each row to take the column's full cross-axis width.
  column->crossAxisAlignment = CrossAxisAlignment::stretch;
  return column;
}

ComponentPtr glassPanel() {
  BoxDecoration tint;
  tint.color = Color(0x66ffffff);
  tint.borderColor = Color(0x99ffffff);
  tint.borderWidth = 1;
  tint.borderRadius = BoxDecoration::circular(18);
  auto label = make<Center>(make<Text>("Glass", [] {
    TextStyle s;
    s.fontFamily = "DejaVu Sans";
    s.fontSize = 22;
    s.fontWeight = engine::FontWeight::w(700);
    s.color = Color(0xff1d3557);
    return s;
  }()));
  // The blur applies to what lies behind the panel, and the translucent tint and border are drawn
  // over it.
  auto glass = make<BackdropFilter>(engine::ImageFilter::blur(6, 6), make<DecoratedBox>(tint, label));
  // The clip uses the same radius of 18 as the decoration, so the blurred area ends at the panel's
  // rounded corners.
  return make<ClipRRect>(BoxDecoration::circular(18), glass, engine::Clip::antiAlias, true);
}

// A ball that springs to the far end and back, for ever.
class SpringBall final : public StatefulComponent {
 public:
  std::unique_ptr<State> createState() const override;
};

class SpringBallState final : public StateOf<SpringBall> {
 public:
  void initState() override {
    // Created in initState, where vsync() first builds the state's ticker provider; its tickers
    // follow the nearest TickerMode.
    controller_ = AnimationController::unbounded(vsync(), 0);
    // Every tick rebuilds the state, so build always reads the latest controller value.
    controller_->addListener([this] { setState(); });
    // Completion alone drives the loop: each finished spring starts the next one.
    controller_->addStatusListener([this](AnimationStatus s) {
      if (s == AnimationStatus::completed) swing();
    });
    swing();
  }
  // Dropping the controller here, before the state goes away, also drops the listeners that
  // capture this.
  void dispose() override { controller_.reset(); }
  ComponentPtr build(BuildContext&) override {
    BoxDecoration ball;
    ball.shape = BoxShape::circle;
    ball.color = Color(0xffe63946);
    ball.boxShadow = {BoxShadow{Color(0x55000000), Offset(0, 3), 6, 0}};
    double t = controller_->value();
    // The builder captures t and ball by value, so it keeps nothing from the state. With a
    // maxWidth of 608, travel is 608 - 36 = 572, and t = 0.5 places the ball at 286.
    return make<LayoutBuilder>([t, ball](BuildContext&, const BoxConstraints& c) -> ComponentPtr {
      double travel = std::max(0.0, c.maxWidth - 36);
      return make<Stack>(Children{Positioned::at(travel * t, 4, make<DecoratedBox>(ball), 28.0, 28.0)});
    });
  }

 private:
  void swing() {
    // Toggles between the two ends. The first call, made from initState, sends the ball from 0
    // toward 1.
    target_ = target_ == 1 ? 0 : 1;
    // A bouncy 0.6 s spring from wherever the ball is.
    auto spring = SpringDescription::withDurationAndBounce(0.6, 0.35);
    // Each spring starts from the current value with zero velocity, so a new swing begins wherever
    // the last one ended.
    controller_->animateWith(std::make_shared<SpringSimulation>(spring, controller_->value(), target_, 0));
  }
  std::unique_ptr<AnimationController> controller_;
  // The end the ball is heading for, either 0 or 1.
  double target_ = 0;
};

std::unique_ptr<State> SpringBall::createState() const { return std::make_unique<SpringBallState>(); }

}  // namespace

ComponentPtr demoScene() {
  auto background = make<ColoredBox>(Color(0xfff1faee));
  // Left and right insets of 80 make the panel 160 narrower than the stack, for example 480 wide
  // in a 640-wide window.
  auto panel = std::make_shared<Positioned>(glassPanel());
  panel->left = 80.0;
  panel->right = 80.0;
  panel->top = 90.0;
  panel->height = 140.0;
  // The ball's strip sits 16 in from each side and 12 up from the bottom and is 36 high, so the
  // 28-pixel ball placed at top 4 leaves 4 below it.
  auto ball = std::make_shared<Positioned>(make<RepaintBoundary>(make<SpringBall>()));
  ball->left = 16.0;
  ball->right = 16.0;
  ball->bottom = 12.0;
  ball->height = 36.0;
  // The background and the rows are filled to the stack, while the panel and the ball are placed
  // by their own insets.
  return make<Stack>(Children{Positioned::fill(background), Positioned::fill(rows()), panel, ball}, Alignment::topLeft(),
                     StackFit::expand);
}

}  // namespace ui::demo
