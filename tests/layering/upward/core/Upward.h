#pragma once

// A core file that reaches up into render and into Qt: the layering check must refuse both.
#include <QString>

#include "core/Lattice.h"
#include "render/Scene.h"
