// The document engine's public face: include this to build and drive documents.
#pragma once

#include "ui/engine/context.h"
#include "ui/engine/core.h"
#include "ui/engine/element.h"
#include "ui/engine/element_document.h"
#include "ui/engine/event.h"
#include "ui/engine/input.h"
#include "ui/engine/interfaces.h"
#include "ui/engine/property.h"
#include "ui/engine/style_sheet.h"
#include "ui/engine/transform.h"
