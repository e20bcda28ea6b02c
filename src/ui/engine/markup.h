// The markup reader: an HTML-like subset of tags, attributes, text, <br/>, comments, entities.
#pragma once

#include "ui/engine/types.h"

namespace Rml {
class Element;
namespace Markup {
// Parses markup and appends the elements it describes to parent. Malformed parts are logged and
// skipped (an unclosed tag closes at the end; a stray end tag is ignored). Returns false when
// anything was skipped. When style_out is given, <style> blocks are collected there instead of
// becoming elements.
bool ParseInto(Element* parent, std::string_view rml, String* style_out = nullptr);
String Escape(std::string_view text);
String DecodeEntities(std::string_view text);
} // namespace Markup
} // namespace Rml
