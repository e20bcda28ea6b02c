// A command list that forwards every call to a real one and keeps a log of the calls that decide what a
// recording means (pipelines, layouts, sets, viewports, scissors, draws, clears, dispatches, timestamp
// queries).
#pragma once

#include "rhi/render_interface.h"

#include <string>
#include <vector>

namespace RO64::test {

// Stands in for a real command list so a test can check which calls were made and in what order,
// while the wrapped list still records the work. Each override passes its arguments on unchanged,
// and the logged ones first append a short string to one shared log. Code under test is handed
// this object in place of the real list; the test then reads the log or counts entries by exact
// text. Whoever creates it must keep the wrapped list alive for as long as calls arrive, and must
// read the log before destroying this object.
class SpyCommandList final : public rhi::RenderCommandList {
public:
    // The pointer must not be null, since every override dereferences it without a check.
    explicit SpyCommandList(rhi::RenderCommandList* inner) : inner(inner) {}

    // Entries stay in call order and nothing here clears them, not even begin(), so a spy used for
    // two recordings holds both.
    std::vector<std::string> log;
    // Calls of one name.
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const std::string& entry : log) {
            // The whole entry must match, and a match adds 1. "draw" therefore doesn't count
            // "drawIndexed", and "set" alone finds nothing because the entries read "set 0", "set
            // 1" and so on.
            n += entry == name;
        }
        return n;
    }

    void begin() override { inner->begin(); }
    void end() override { inner->end(); }
    // Barriers leave no entry, so a test can't check their placement through the log.
    void barriers(rhi::RenderBarrierStages stages, const rhi::RenderBufferBarrier* b, uint32_t bc,
                  const rhi::RenderTextureBarrier* t, uint32_t tc) override {
        inner->barriers(stages, b, bc, t, tc);
    }
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override {
        // Only the first group count is kept: dispatch(2, 1, 1) and dispatch(2, 4, 1) both log
        // "dispatch 2".
        log.push_back("dispatch " + std::to_string(x));
        inner->dispatch(x, y, z);
    }
    void traceRays(uint32_t w, uint32_t h, uint32_t d, rhi::RenderBufferReference t,
                   const rhi::RenderShaderBindingGroupsInfo& i) override {
        inner->traceRays(w, h, d, t, i);
    }
    void drawInstanced(uint32_t v, uint32_t i, uint32_t s, uint32_t si) override {
        // Vertex and instance counts are left out, so one entry means one call, however many
        // instances it draws.
        log.push_back("draw");
        inner->drawInstanced(v, i, s, si);
    }
    void drawIndexedInstanced(uint32_t c, uint32_t i, uint32_t s, int32_t b, uint32_t si) override {
        log.push_back("drawIndexed");
        inner->drawIndexedInstanced(c, i, s, b, si);
    }
    void setPipeline(const rhi::RenderPipeline* p) override {
        // Graphics and compute pipelines share this entry, so a batch with one of each counts 2.
        log.push_back("pipeline");
        inner->setPipeline(p);
    }
    void setComputePipelineLayout(const rhi::RenderPipelineLayout* l) override {
        inner->setComputePipelineLayout(l);
    }
    void setComputePushConstants(uint32_t r, const void* d, uint32_t o, uint32_t s) override {
        inner->setComputePushConstants(r, d, o, s);
    }
    // Not logged, unlike the graphics version, so "set 0" counts graphics bindings only and
    // compute dispatches don't raise it.
    void setComputeDescriptorSet(rhi::RenderDescriptorSet* s, uint32_t i) override {
        inner->setComputeDescriptorSet(s, i);
    }
    void setGraphicsPipelineLayout(const rhi::RenderPipelineLayout* l) override {
        log.push_back("layout");
        inner->setGraphicsPipelineLayout(l);
    }
    void setGraphicsPushConstants(uint32_t r, const void* d, uint32_t o, uint32_t s) override {
        inner->setGraphicsPushConstants(r, d, o, s);
    }
    void setGraphicsDescriptorSet(rhi::RenderDescriptorSet* s, uint32_t i) override {
        // The index is part of the text, which lets a test count the bindings of one set; which
        // descriptor set was bound is not recorded.
        log.push_back("set " + std::to_string(i));
        inner->setGraphicsDescriptorSet(s, i);
    }
    void setGraphicsRootDescriptor(rhi::RenderBufferReference r, uint32_t i) override {
        inner->setGraphicsRootDescriptor(r, i);
    }
    void setRaytracingPipelineLayout(const rhi::RenderPipelineLayout* l) override {
        inner->setRaytracingPipelineLayout(l);
    }
    void setRaytracingPushConstants(uint32_t r, const void* d, uint32_t o, uint32_t s) override {
        inner->setRaytracingPushConstants(r, d, o, s);
    }
    void setRaytracingDescriptorSet(rhi::RenderDescriptorSet* s, uint32_t i) override {
        inner->setRaytracingDescriptorSet(s, i);
    }
    void setIndexBuffer(const rhi::RenderIndexBufferView* v) override { inner->setIndexBuffer(v); }
    void setVertexBuffers(uint32_t s, const rhi::RenderVertexBufferView* v, uint32_t c,
                          const rhi::RenderInputSlot* i) override {
        inner->setVertexBuffers(s, v, c, i);
    }
    void setViewports(const rhi::RenderViewport* v, uint32_t c) override {
        // One entry per call, whatever the number of viewports passed.
        log.push_back("viewport");
        inner->setViewports(v, c);
    }
    void setScissors(const rhi::RenderRect* r, uint32_t c) override {
        log.push_back("scissor");
        inner->setScissors(r, c);
    }
    void setFramebuffer(const rhi::RenderFramebuffer* f) override {
        log.push_back("framebuffer");
        inner->setFramebuffer(f);
    }
    void setDepthBias(float a, float b, float c) override { inner->setDepthBias(a, b, c); }
    void clearColor(uint32_t a, rhi::RenderColor c, const rhi::RenderRect* r, uint32_t n) override {
        // The rectangle count alone picks the name: 0 gives "clearColor", 1 or more gives
        // "clearColorRect".
        log.push_back(n == 0 ? "clearColor" : "clearColorRect");
        inner->clearColor(a, c, r, n);
    }
    void clearDepthStencil(bool cd, bool cs, float d, uint32_t s, const rhi::RenderRect* r,
                           uint32_t n) override {
        // The depth and stencil flags are not recorded, so a stencil-only clear is also logged as
        // "clearDepth" or "clearDepthRect".
        log.push_back(n == 0 ? "clearDepth" : "clearDepthRect");
        inner->clearDepthStencil(cd, cs, d, s, r, n);
    }
    void copyBufferRegion(rhi::RenderBufferReference d, rhi::RenderBufferReference s, uint64_t n) override {
        inner->copyBufferRegion(d, s, n);
    }
    void copyTextureRegion(const rhi::RenderTextureCopyLocation& d, const rhi::RenderTextureCopyLocation& s,
                           uint32_t x, uint32_t y, uint32_t z, const rhi::RenderBox* b) override {
        inner->copyTextureRegion(d, s, x, y, z, b);
    }
    void copyBuffer(const rhi::RenderBuffer* d, const rhi::RenderBuffer* s) override {
        inner->copyBuffer(d, s);
    }
    void copyTexture(const rhi::RenderTexture* d, const rhi::RenderTexture* s) override {
        inner->copyTexture(d, s);
    }
    void resolveTexture(const rhi::RenderTexture* d, const rhi::RenderTexture* s) override {
        inner->resolveTexture(d, s);
    }
    void resolveTextureRegion(const rhi::RenderTexture* d, uint32_t x, uint32_t y,
                              const rhi::RenderTexture* s, const rhi::RenderRect* r,
                              rhi::RenderResolveMode m) override {
        inner->resolveTextureRegion(d, x, y, s, r, m);
    }
    void buildBottomLevelAS(const rhi::RenderAccelerationStructure* a, rhi::RenderBufferReference s,
                            const rhi::RenderBottomLevelASBuildInfo& i) override {
        inner->buildBottomLevelAS(a, s, i);
    }
    void buildTopLevelAS(const rhi::RenderAccelerationStructure* a, rhi::RenderBufferReference s,
                         rhi::RenderBufferReference i, const rhi::RenderTopLevelASBuildInfo& b) override {
        inner->buildTopLevelAS(a, s, i, b);
    }
    void discardTexture(const rhi::RenderTexture* t) override { inner->discardTexture(t); }
    void resetQueryPool(const rhi::RenderQueryPool* p, uint32_t f, uint32_t c) override {
        // Both numbers follow in argument order, so resetQueryPool(p, 4, 2) logs "reset queries 4
        // 2".
        log.push_back("reset queries " + std::to_string(f) + " " + std::to_string(c));
        inner->resetQueryPool(p, f, c);
    }
    void writeTimestamp(const rhi::RenderQueryPool* p, uint32_t i) override {
        log.push_back("timestamp " + std::to_string(i));
        inner->writeTimestamp(p, i);
    }
    std::unique_ptr<rhi::RenderCommandList> createBundle(const rhi::RenderFramebuffer* f) override {
        // The bundle comes straight from the wrapped list without a spy around it, so calls
        // recorded into it never reach this log; only its execution does.
        return inner->createBundle(f);
    }
    void executeBundle(const rhi::RenderCommandList* b) override {
        log.push_back("executeBundle");
        inner->executeBundle(b);
    }

private:
    // Not owned: destroying the spy leaves the real list alive, so a test can put it back in the
    // worker afterwards.
    rhi::RenderCommandList* inner;
};

} // namespace RO64::test
