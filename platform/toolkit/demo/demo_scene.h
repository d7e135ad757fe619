// A small scene that exercises the engine end to end: rows of text, a
// blurred and clipped glass panel over them, and a ball on a spring that
// swings between two ends. Used by the demo window and by a harness test.
#pragma once

#include "platform/toolkit/component.h"

namespace ui::demo {

ComponentPtr demoScene();

}  // namespace ui::demo
