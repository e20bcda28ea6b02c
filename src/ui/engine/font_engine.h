// Fonts through FreeType: faces loaded from files, sized handles with metrics, measurement, and
// glyph atlases uploaded as generated textures.
//
// Faces are grouped by family name; a lookup picks the closest weight and style of the family (or of
// the default family when the family has no face) and falls back to the fallback faces for missing
// glyphs. Variable faces serve every weight through
// their weight axis. Advances are unhinted, so measurement does not depend on the hinting mode.
#pragma once

#include <memory>
#include <unordered_map>

#include "ui/engine/property.h"

namespace Rml {

class FontFace;
class RenderInterface;

struct GlyphInfo {
    float advance = 0;
    // Bitmap placement relative to the pen on the baseline, and its atlas rectangle.
    int bitmap_left = 0, bitmap_top = 0, width = 0, height = 0;
    int atlas_x = 0, atlas_y = 0;
    FontFace* face = nullptr;
};

class FontFaceHandle {
public:
    FontFaceHandle(FontFace* face, int weight, float size);
    ~FontFaceHandle();
    float GetSize() const { return size_; }
    // Rounded ascent and descent in px, as line boxes use them.
    float GetAscent() const { return ascent_; }
    float GetDescent() const { return descent_; }
    float GetLineHeight() const { return line_height_; }
    // Width of a run; letter spacing is added after every character.
    float GetStringWidth(std::string_view text, float letter_spacing = 0);
    const GlyphInfo& GetGlyph(uint32_t codepoint);
    // The atlas texture (regenerated when glyphs were added since the last call).
    TextureHandle GetTexture(RenderInterface* render_interface);
    Vector2i GetAtlasSize() const { return {atlas_w_, atlas_h_}; }

private:
    void Rasterise(uint32_t codepoint, GlyphInfo& info);
    FontFace* face_;
    int weight_;
    float size_;
    float ascent_ = 0, descent_ = 0, line_height_ = 0;
    std::unordered_map<uint32_t, GlyphInfo> glyphs_;
    std::vector<uint8_t> atlas_; // alpha only
    int atlas_w_ = 256, atlas_h_ = 64, pen_x_ = 1, pen_y_ = 1, row_h_ = 0;
    bool atlas_dirty_ = true;
    TextureHandle texture_ = 0;
    RenderInterface* texture_owner_ = nullptr;
};

namespace FontEngine {
// family_name, when not empty, is a second name the face answers to besides the file's own.
bool LoadFace(const String& path, bool fallback, int weight, const String& family_name = String());
// The family whose faces stand in for a family that has none (e.g. its file could not be read).
void SetDefaultFamily(const String& family);
// The handle for a family, style, weight and size (the default family's when the family has no face);
// null when neither has a face.
FontFaceHandle* GetFaceHandle(const String& family, Style::FontStyle style, int weight, float size);
// Forgets every face and handle (textures are released through the render interface).
void Shutdown();
} // namespace FontEngine

} // namespace Rml
