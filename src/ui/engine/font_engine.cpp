// FreeType faces, sized handles, measurement and glyph atlases.
#include "ui/engine/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "ui/engine/core.h"
#include "ui/engine/interfaces.h"
#include "ui/engine/string_utilities.h"

namespace Rml {

class FontFace {
public:
    FT_Face face = nullptr;
    String family;
    String alias; // the name the program registered the face under, when it gave one
    Style::FontStyle style = Style::FontStyle::Normal;
    int weight = 400;
    bool fallback = false;
    bool variable = false;
    std::vector<uint8_t> data; // FreeType reads the face from this memory
    ~FontFace() {
        if (face)
            FT_Done_Face(face);
    }
    // Sets size and (for variable faces) weight for the next glyph load.
    void Prepare(float size, int want_weight) {
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
        if (variable) {
            FT_MM_Var* mm = nullptr;
            if (FT_Get_MM_Var(face, &mm) == 0) {
                std::vector<FT_Fixed> coords(mm->num_axis);
                for (FT_UInt a = 0; a < mm->num_axis; ++a) {
                    coords[a] = mm->axis[a].def;
                    if (mm->axis[a].tag == FT_MAKE_TAG('w', 'g', 'h', 't'))
                        coords[a] = std::clamp<FT_Fixed>(FT_Fixed(want_weight) << 16, mm->axis[a].minimum,
                                                         mm->axis[a].maximum);
                }
                FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
                FT_Done_MM_Var(face->glyph->library, mm);
            }
        }
    }
};

namespace {

struct Engine {
    FT_Library library = nullptr;
    std::vector<std::unique_ptr<FontFace>> faces;
    std::map<std::tuple<FontFace*, int, int>, std::unique_ptr<FontFaceHandle>> handles;
    // The last few answers of GetFaceHandle: a menu's elements ask for a handful of faces over and
    // over. Emptied whenever the faces change.
    struct Recent {
        String family;
        Style::FontStyle style;
        int weight;
        float size;
        FontFaceHandle* handle;
    };
    std::array<Recent, 8> recent{};
    size_t recent_count = 0, recent_next = 0;
    // Lower-case family drawn when a requested family has no face (a font that failed to load).
    String default_family;
    void ForgetRecent() { recent_count = recent_next = 0; }
    ~Engine() { Reset(); }
    void Reset() {
        ForgetRecent();
        handles.clear();
        faces.clear();
        default_family.clear();
        if (library)
            FT_Done_FreeType(library);
        library = nullptr;
    }
};

Engine& GetEngine() {
    static Engine engine;
    return engine;
}

std::vector<FontFace*> Fallbacks() {
    std::vector<FontFace*> out;
    for (auto& f : GetEngine().faces)
        if (f->fallback)
            out.push_back(f.get());
    return out;
}

} // namespace

bool FontEngine::LoadFace(const String& path, bool fallback, int weight, const String& family_name) {
    Engine& e = GetEngine();
    if (!e.library && FT_Init_FreeType(&e.library) != 0) {
        Log::Message(Log::LT_ERROR, "Failed to initialise FreeType");
        return false;
    }
    auto face = std::make_unique<FontFace>();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        Log::Message(Log::LT_ERROR, "Failed to load font face from '%s': file not found", path.c_str());
        return false;
    }
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    face->data.resize(size > 0 ? size_t(size) : 0);
    size_t got = face->data.empty() ? 0 : std::fread(face->data.data(), 1, face->data.size(), f);
    std::fclose(f);
    if (got != face->data.size() || face->data.empty() ||
        FT_New_Memory_Face(e.library, face->data.data(), FT_Long(face->data.size()), 0, &face->face) != 0) {
        face->face = nullptr;
        Log::Message(Log::LT_ERROR, "Failed to load font face from '%s': not a font FreeType can read",
                     path.c_str());
        return false;
    }
    face->family = face->face->family_name ? face->face->family_name : "";
    face->alias = StringUtilities::ToLower(family_name);
    face->style = (face->face->style_flags & FT_STYLE_FLAG_ITALIC) ? Style::FontStyle::Italic
                                                                   : Style::FontStyle::Normal;
    face->variable = FT_HAS_MULTIPLE_MASTERS(face->face);
    face->weight = weight > 0 ? weight : (face->face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    face->fallback = fallback;
    e.faces.push_back(std::move(face));
    e.ForgetRecent();
    return true;
}

namespace {
FontFaceHandle* FindFaceHandle(const String& family, Style::FontStyle style, int weight, float size);
} // namespace

FontFaceHandle* FontEngine::GetFaceHandle(const String& family, Style::FontStyle style, int weight,
                                          float size) {
    Engine& e = GetEngine();
    if (e.faces.empty())
        return nullptr;
    for (size_t i = 0; i < e.recent_count; ++i) {
        const Engine::Recent& r = e.recent[i];
        if (r.style == style && r.weight == weight && r.size == size && r.family == family)
            return r.handle;
    }
    FontFaceHandle* handle = FindFaceHandle(family, style, weight, size);
    e.recent[e.recent_next] = {family, style, weight, size, handle};
    e.recent_next = (e.recent_next + 1) % e.recent.size();
    e.recent_count = std::max(e.recent_count, e.recent_next == 0 ? e.recent.size() : e.recent_next);
    return handle;
}

namespace {

FontFace* FindFace(const String& want, Style::FontStyle style, int weight) {
    FontFace* best = nullptr;
    int best_score = 1 << 30;
    for (auto& f : GetEngine().faces) {
        if (StringUtilities::ToLower(f->family) != want && f->alias != want)
            continue;
        int score = (f->style != style ? 10000 : 0) + (f->variable ? 0 : std::abs(f->weight - weight));
        if (score < best_score) {
            best_score = score;
            best = f.get();
        }
    }
    return best;
}

FontFaceHandle* FindFaceHandle(const String& family, Style::FontStyle style, int weight, float size) {
    Engine& e = GetEngine();
    FontFace* best = FindFace(StringUtilities::ToLower(family), style, weight);
    if (!best && !e.default_family.empty())
        best = FindFace(e.default_family, style, weight);
    if (!best)
        return nullptr;
    int key_size = int(std::lround(size * 64));
    auto key = std::make_tuple(best, best->variable ? weight : best->weight, key_size);
    auto& slot = e.handles[key];
    if (!slot)
        slot = std::make_unique<FontFaceHandle>(best, std::get<1>(key), size);
    return slot.get();
}

} // namespace

void FontEngine::SetDefaultFamily(const String& family) {
    Engine& e = GetEngine();
    e.default_family = StringUtilities::ToLower(family);
    e.ForgetRecent();
}

void FontEngine::Shutdown() {
    GetEngine().Reset();
}

FontFaceHandle::FontFaceHandle(FontFace* face, int weight, float size)
    : face_(face), weight_(weight), size_(size) {
    FT_Face f = face->face;
    float scale = size / float(f->units_per_EM);
    ascent_ = std::round(float(f->ascender) * scale);
    descent_ = std::round(float(-f->descender) * scale);
    float gap = float(f->height - f->ascender + f->descender) * scale;
    line_height_ = ascent_ + descent_ + std::max(0.f, std::round(gap));
    atlas_.assign(size_t(atlas_w_ * atlas_h_), 0);
}

FontFaceHandle::~FontFaceHandle() {
    if (texture_ && texture_owner_ && texture_owner_ == GetRenderInterface())
        texture_owner_->ReleaseTexture(texture_);
}

const GlyphInfo& FontFaceHandle::GetGlyph(uint32_t cp) {
    auto it = glyphs_.find(cp);
    if (it != glyphs_.end())
        return it->second;
    GlyphInfo info;
    Rasterise(cp, info);
    return glyphs_.emplace(cp, info).first->second;
}

void FontFaceHandle::Rasterise(uint32_t cp, GlyphInfo& info) {
    FontFace* face = face_;
    FT_UInt index = FT_Get_Char_Index(face->face, cp);
    if (index == 0) {
        for (FontFace* fb : Fallbacks()) {
            FT_UInt i = FT_Get_Char_Index(fb->face, cp);
            if (i) {
                face = fb;
                index = i;
                break;
            }
        }
    }
    info.face = face;
    face->Prepare(size_, weight_);
    if (FT_Load_Glyph(face->face, index, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0)
        return;
    FT_GlyphSlot g = face->face->glyph;
    info.advance = float(g->linearHoriAdvance) / 65536.f;
    const FT_Bitmap& bm = g->bitmap;
    info.bitmap_left = g->bitmap_left;
    info.bitmap_top = g->bitmap_top;
    info.width = int(bm.width);
    info.height = int(bm.rows);
    if (info.width == 0 || info.height == 0)
        return;
    if (pen_x_ + info.width + 1 > atlas_w_) {
        pen_x_ = 1;
        pen_y_ += row_h_ + 1;
        row_h_ = 0;
    }
    while (pen_y_ + info.height + 1 > atlas_h_) {
        atlas_h_ *= 2;
        atlas_.resize(size_t(atlas_w_ * atlas_h_), 0);
    }
    for (int y = 0; y < info.height; ++y)
        std::memcpy(&atlas_[size_t((pen_y_ + y) * atlas_w_ + pen_x_)], bm.buffer + y * bm.pitch,
                    size_t(info.width));
    info.atlas_x = pen_x_;
    info.atlas_y = pen_y_;
    pen_x_ += info.width + 1;
    row_h_ = std::max(row_h_, info.height);
    atlas_dirty_ = true;
}

float FontFaceHandle::GetStringWidth(std::string_view text, float letter_spacing) {
    float w = 0;
    for (size_t i = 0; i < text.size();)
        w += GetGlyph(StringUtilities::NextCodepoint(text, i)).advance + letter_spacing;
    return w;
}

TextureHandle FontFaceHandle::GetTexture(RenderInterface* ri) {
    if (!ri)
        return 0;
    if (atlas_dirty_ || texture_owner_ != ri) {
        if (texture_ && texture_owner_ == ri)
            ri->ReleaseTexture(texture_);
        std::vector<uint8_t> rgba(atlas_.size() * 4);
        for (size_t i = 0; i < atlas_.size(); ++i) {
            rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
            rgba[i * 4 + 3] = atlas_[i];
        }
        texture_ = 0;
        ri->GenerateTexture(texture_, rgba.data(), {atlas_w_, atlas_h_});
        texture_owner_ = ri;
        atlas_dirty_ = false;
    }
    return texture_;
}

} // namespace Rml
