// Built-in elements with behaviour of their own: images, SVG, text inputs and selects.
#pragma once

#include <memory>

#include "ui/engine/element.h"
#include "ui/engine/raster_jobs.h"
#include "ui/engine/texture_database.h"

namespace Rml {

// <img src="...">: a texture loaded through the render interface by source name.
class ElementImage : public Element {
public:
    explicit ElementImage(const String& tag) : Element(tag) {}
    ~ElementImage() override;
    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
    void OnAttributeChange(const ElementAttributes& changed) override;
    void GenerateContentGeometry(GeometryBuilder& builder) override;

private:
    bool Load();
    // Shared with every image of the same source; reloaded after the source was released.
    std::shared_ptr<SharedTexture> texture_;
    Vector2i size_;
    bool tried_ = false;
};

// <svg src="...">: rasterised at the element's content size, tinted by image-color. The rasterisation
// starts on a worker once layout gives the size; drawing waits for it only when the picture shows.
class ElementSVG : public Element {
public:
    // A parsed picture.
    struct Doc;

    explicit ElementSVG(const String& tag) : Element(tag) {}
    ~ElementSVG() override;
    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
    void OnAttributeChange(const ElementAttributes& changed) override;
    void OnLayout() override;
    void GenerateContentGeometry(GeometryBuilder& builder) override;

private:
    bool LoadDocument();
    void Release();
    String KeyFor(Vector2i size) const;
    // Starts rasterising at `size` unless that picture is at hand or on its way.
    void Prefetch(Vector2i size);
    // The parsed picture and its rasterisations are shared by every element showing the same file (at
    // the same size).
    std::shared_ptr<Doc> doc_;
    String path_;
    bool tried_ = false;
    std::shared_ptr<SharedTexture> texture_;
    Vector2i texture_size_;
    // The rasterisation started at layout, until its texture is made.
    std::shared_ptr<RasterJobs::Job> job_;
    Vector2i job_size_;
};

// <input type="text|password|checkbox|radio">.
class ElementFormControlInput : public Element {
public:
    explicit ElementFormControlInput(const String& tag) : Element(tag) {}
    String GetValue() const { return GetAttribute("value", String()); }
    void SetValue(const String& value);
    const String& GetType() const { return type_; }
    size_t GetCaret() const { return caret_; }
    // Selected byte range [begin, end).
    void GetSelection(size_t& begin, size_t& end) const;
    void SetSelectionRange(size_t begin, size_t end);
    String GetSelectedText() const;
    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
    void OnAttributeChange(const ElementAttributes& changed) override;
    void ProcessDefaultAction(Event& event) override;
    void GenerateContentGeometry(GeometryBuilder& builder) override;
    // The text as drawn (masked for passwords).
    String GetDisplayText() const;

private:
    bool IsTextual() const { return type_ == "text" || type_ == "password"; }
    void Insert(const String& text);
    void DeleteSelection();
    void Changed(const String& value);
    String type_ = "text";
    size_t caret_ = 0;
    size_t anchor_ = 0;
};

// <select> with <option> children, moved into its generated "selectbox".
class ElementFormControlSelect : public Element {
public:
    explicit ElementFormControlSelect(const String& tag);
    String GetValue() const { return GetAttribute("value", String()); }
    void SetValue(const String& value);
    int GetSelection() const { return selection_; }
    void SetSelection(int index);
    int GetNumOptions() const;
    Element* GetOption(int index) const;
    bool IsSelectBoxVisible() const { return open_; }
    void ShowSelectBox();
    void HideSelectBox();
    // The text shown while the select holds no options (a widget may build them only when the box
    // first opens).
    void SetShownText(const String& text);
    void OnChildAdd(Element* child) override;
    void OnAttributeChange(const ElementAttributes& changed) override;
    void ProcessDefaultAction(Event& event) override;
    void OnUpdate() override;
    void OnDescendantTextChange(Element* child) override;

private:
    void Choose(int index, bool by_user);
    void SyncValueText();
    Element* value_ = nullptr;
    Element* arrow_ = nullptr;
    Element* box_ = nullptr;
    int selection_ = -1;
    int highlight_ = -1;
    bool open_ = false;
    String shown_text_;
    String value_text_; // scratch for the selected option's text, kept to reuse its buffer
};

namespace Controls {
// The built-in element for a tag, or null for a plain element.
std::unique_ptr<Element> Instance(const String& tag, const XMLAttributes& attributes);
} // namespace Controls

} // namespace Rml
