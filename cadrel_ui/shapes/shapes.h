// The kit's shape library in one include: points and cubics, rounded
// polygons, the presets, measuring and morphing.
#pragma once

#include "cadrel_ui/shapes/corner_rounding.h"
#include "cadrel_ui/shapes/cubic.h"
#include "cadrel_ui/shapes/features.h"
#include "cadrel_ui/shapes/material_shapes.h"
#include "cadrel_ui/shapes/morph.h"
#include "cadrel_ui/shapes/point.h"
#include "cadrel_ui/shapes/rounded_polygon.h"
#include "cadrel_ui/shapes/utils.h"
