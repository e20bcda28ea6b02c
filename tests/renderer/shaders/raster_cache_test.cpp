// The uber pipelines' thread plan and the shader cache's queue, without a device: pipelines and shaders come
// from stand-in creators, so the scheduling, fallback and waiting rules are what is checked.
#include "renderer/shaders/raster/raster_shader_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace {

using RO64::RasterShaderCache;
using RO64::ShaderDescription;
using RO64::UberShaderPipelines;

// The tests compare these objects by address or against null, so the overrides have nothing to do.
struct StandInPipeline : rhi::RenderPipeline {
    void setName(const std::string&) override {}
    rhi::RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
};

// The table fits half the processors for the compilers and all but two for the uber pipelines,
// each at least one: 16 gives 8 and 14, while 3 gives 1 and 1.
TEST(RasterThreads, CountsForProcessorCounts) {
    struct Case {
        uint32_t processors, compilers, uber;
    } cases[] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 2, 2}, {6, 3, 4}, {16, 8, 14}};
    for (const Case& c : cases) {
        EXPECT_EQ(RasterShaderCache::compilerThreadCount(c.processors), c.compilers) << c.processors;
        EXPECT_EQ(RasterShaderCache::uberThreadCount(c.processors), c.uber) << c.processors;
    }
    using Lists = std::vector<std::vector<uint32_t>>;
    // Pipelines are dealt out in turn, index modulo thread count: with three threads, pipeline 7
    // lands in list 1. Pipeline 0 always opens the first list.
    EXPECT_EQ(UberShaderPipelines::workLists(1), (Lists{{0, 1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(UberShaderPipelines::workLists(3), (Lists{{0, 3, 6}, {1, 4, 7}, {2, 5}}));
    // Threads beyond the eighth would have no pipeline to build, so they get no list.
    EXPECT_EQ(UberShaderPipelines::workLists(12).size(), 8u);
    // Coverage wrap weighs 4 in the index, which leaves 0 to 3 for the two depth switches.
    EXPECT_EQ(UberShaderPipelines::pipelineIndex(true, true, true), 7u);
    EXPECT_EQ(UberShaderPipelines::pipelineIndex(false, false, true), 4u);
}

// Pipeline 0 is attempted alone and first; when the device cannot build it, the other threads still run and
// waiting for the compilation returns.
TEST(RasterThreads, PipelineZeroFailureNeverHangs) {
    for (bool fail : {false, true}) {
        std::mutex mutex;
        std::vector<uint32_t> order;
        auto creator = [&](const RO64::RasterPipelineCreation& c) -> std::unique_ptr<rhi::RenderPipeline> {
            uint32_t index = UberShaderPipelines::pipelineIndex(c.depthTest, c.depthWrite, c.coverageWrap);
            {
                // The creator is called from several threads, so the log of attempts needs the
                // lock.
                std::lock_guard lock(mutex);
                order.push_back(index);
            }
            // The attempt is logged before the throw, so a refused pipeline still counts among the
            // eight.
            if (index == 0 && fail) {
                throw std::runtime_error("device refused the pipeline");
            }
            return std::make_unique<StandInPipeline>();
        };
        UberShaderPipelines uber(nullptr, true, {}, 3, creator);
        uber.waitForCompilation();
        // A second wait has to return as well, although the compilation has already ended.
        uber.waitForCompilation();
        // Reading the log without the lock relies on waitForCompilation leaving no creator
        // running.
        ASSERT_EQ(order.size(), 8u);
        EXPECT_EQ(order.front(), 0u);
        EXPECT_EQ(uber.getPipeline(false, false, false) == nullptr, fail);
        EXPECT_NE(uber.getPipeline(true, true, true), nullptr);
    }
}

// With depth variants only pipelines 0 and 4 are compiled; each other pipeline is made after the base with
// its coverage wrap has been attempted, as a variant of it, or in full where the device refused the base.
TEST(RasterThreads, DepthVariantsFollowTheirBaseOrAreBuiltInFullWhereItFailed) {
    struct Made {
        uint32_t index;
        const rhi::RenderPipeline* variantOf;
        bool dynamicDepth;
    };
    for (uint32_t threads : {1u, 3u, 8u}) {
        // -1 matches no index, so nothing fails; 0 and 4 are the two bases.
        for (int failing : {-1, 0, 4}) {
            std::mutex mutex;
            std::vector<Made> made;
            auto creator =
                [&](const RO64::RasterPipelineCreation& c) -> std::unique_ptr<rhi::RenderPipeline> {
                const uint32_t index =
                    UberShaderPipelines::pipelineIndex(c.depthTest, c.depthWrite, c.coverageWrap);
                {
                    std::lock_guard lock(mutex);
                    made.push_back({index, c.depthVariantOf, c.dynamicDepth});
                }
                if (int(index) == failing) {
                    throw std::runtime_error("device refused the pipeline");
                }
                return std::make_unique<StandInPipeline>();
            };
            UberShaderPipelines uber(nullptr, true, {}, threads, creator, false, true);
            uber.waitForCompilation();
            const std::string where =
                std::to_string(threads) + " threads, failing " + std::to_string(failing);
            ASSERT_EQ(made.size(), 8u) << where;
            EXPECT_EQ(made.front().index, 0u) << where;
            // Place in the order of attempts; an index that was never attempted gives made.size().
            auto position = [&](uint32_t index) {
                return std::find_if(made.begin(), made.end(),
                                    [&](const Made& m) { return m.index == index; }) -
                       made.begin();
            };
            for (const Made& m : made) {
                // The base keeps the coverage wrap and drops the depth switches: 3 belongs to 0, 5
                // to 4.
                const uint32_t base = UberShaderPipelines::depthVariantBase(m.index);
                // Null where the base was refused, so the variantOf check below then demands a
                // build without a base.
                const rhi::RenderPipeline* basePipeline = uber.getPipeline(false, false, base == 4);
                const std::string what = where + ", pipeline " + std::to_string(m.index);
                if (m.index == base) {
                    EXPECT_EQ(m.variantOf, nullptr) << what;
                    EXPECT_TRUE(m.dynamicDepth) << what;
                    continue;
                }
                EXPECT_GT(position(m.index), position(base)) << what;
                EXPECT_EQ(m.variantOf, basePipeline) << what;
                // With base 4 failing, pipelines 5 to 7 must be made with their own depth state,
                // while 1 to 3 remain variants of base 0.
                EXPECT_EQ(m.dynamicDepth, int(base) != failing) << what;
            }
        }
    }
}

// Tests submit descriptions from their own thread while the cache calls build() on its threads. A
// test that needs a build to stay unfinished sets hold before setUpCache, waits for inBuild, and
// ends it with release().
class RasterCache : public testing::Test {
protected:
    // A builder that counts its builds and can be held inside one.
    std::unique_ptr<RO64::RasterShader> build(const ShaderDescription& d) {
        // Counted on entry, so held and failing builds are included.
        builds++;
        if (hold) {
            std::unique_lock lock(holdMutex);
            inBuild = true;
            holdChanged.notify_all();
            // Waiting gives up holdMutex, which lets the test see inBuild and later lets release()
            // clear hold.
            holdChanged.wait(lock, [this] { return !hold; });
        }
        if (d.flags == failingFlags) {
            return nullptr;
        }
        auto shader = std::make_unique<RO64::RasterShader>();
        shader->description = d;
        shader->pipeline = std::make_unique<StandInPipeline>();
        return shader;
    }

    // Set failingFlags and hold before calling this. It returns once the uber pipelines are
    // finished, so tests can compare against them at once.
    void setUpCache(uint32_t threads) {
        cache = std::make_unique<RasterShaderCache>(threads, 2);
        cache->setup(
            nullptr, {}, [this](const ShaderDescription& d) { return build(d); },
            [](const RO64::RasterPipelineCreation&) { return std::make_unique<StandInPipeline>(); });
        cache->uberShaders()->waitForCompilation();
    }

    // Polls because the build ends on another thread. The deadline turns a failed or dropped
    // description into a null result instead of a hang.
    RO64::RasterShader* waitFor(const ShaderDescription& d) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            if (RO64::RasterShader* s = cache->find(d)) {
                return s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < deadline);
        return nullptr;
    }

    void release() {
        // Changing hold under the mutex keeps a builder that has just tested it from missing the
        // notification.
        std::lock_guard lock(holdMutex);
        hold = false;
        holdChanged.notify_all();
    }

    std::atomic<int> builds{0};
    // The default matches none of the descriptions used here, so builds succeed unless a test
    // changes it.
    uint32_t failingFlags = 0xFFFFFFFF;
    bool hold = false;
    bool inBuild = false;
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    // Declared last and so destroyed first, while the mutex, condition variable and counters that
    // build() uses still exist.
    std::unique_ptr<RasterShaderCache> cache;
};

TEST_F(RasterCache, ManySubmitsBuildOnceAndFindKeepsThePointer) {
    setUpCache(2);
    const ShaderDescription d{1, 2, 3, 4, 5};
    for (int i = 0; i < 1000; ++i) {
        cache->submit(d);
    }
    RO64::RasterShader* shader = waitFor(d);
    ASSERT_NE(shader, nullptr);
    // Once this returns no build is running or queued, so the count checked next cannot still
    // rise.
    cache->flushQueue();
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(cache->shaderCount(), 1u);
    EXPECT_EQ(cache->find(d), shader);
    EXPECT_EQ(cache->pipelineFor(d), shader->pipeline.get());

    cache->clearCompiled();
    EXPECT_EQ(cache->shaderCount(), 0u);
    EXPECT_EQ(cache->find(d), nullptr);
    // Clearing also forgets that the description was submitted, so the same one is built a second
    // time.
    cache->submit(d);
    EXPECT_NE(waitFor(d), nullptr);
    EXPECT_EQ(builds, 2);
}

// A build that fails leaves the description to the uber pipeline its fixed state picks.
TEST_F(RasterCache, FailedBuildFallsBackToTheUberPipeline) {
    failingFlags = 9;
    setUpCache(1);
    // Bits 4 and 5 of the third value switch on depth test and depth write, and coverage wrap
    // stays off, hence getPipeline(true, true, false) below. The last value is the flags that
    // build() refuses.
    ShaderDescription d{0, 0, (1u << 4) | (1u << 5), 0, 9};
    cache->submit(d);
    // Finding this one shows that the only thread survived the failure. The test also relies on
    // the failing description being taken first, since flushQueue would drop it if it were still
    // queued.
    cache->submit(ShaderDescription{0, 0, 0, 0, 1});
    EXPECT_NE(waitFor(ShaderDescription{0, 0, 0, 0, 1}), nullptr);
    cache->flushQueue();
    EXPECT_EQ(cache->failedCount(), 1u);
    EXPECT_EQ(cache->find(d), nullptr);
    EXPECT_EQ(cache->pipelineFor(d), cache->uberShaders()->getPipeline(true, true, false));
    // Without this check, the comparison above would also pass with two null pointers.
    EXPECT_NE(cache->pipelineFor(d), nullptr);
}

// flushQueue drops what is queued and returns only once the build in progress has ended; dropped
// descriptions are not queued again until clearCompiled.
TEST_F(RasterCache, FlushQueueWaitsForTheBuildInProgress) {
    // Only build() honours hold; the uber pipelines come from the other creator, so setUpCache
    // still completes.
    hold = true;
    setUpCache(1);
    const ShaderDescription first{1, 0, 0, 0, 0}, queued{2, 0, 0, 0, 0};
    cache->submit(first);
    {
        std::unique_lock lock(holdMutex);
        // The first description must have left the queue before the flush, or it would be dropped
        // too.
        holdChanged.wait(lock, [this] { return inBuild; });
    }
    // The only thread is held inside the first build, so this one stays queued.
    cache->submit(queued);
    // Runs on another thread because it blocks until release(), which this thread has yet to call.
    auto flushed = std::async(std::launch::async, [this] { cache->flushQueue(); });
    EXPECT_EQ(flushed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release();
    flushed.get();
    EXPECT_EQ(builds, 1);
    EXPECT_NE(cache->find(first), nullptr);
    // Ignored, as the description still counts as submitted although the flush dropped it.
    cache->submit(queued);
    cache->flushQueue();
    EXPECT_EQ(cache->find(queued), nullptr);
    cache->clearCompiled();
    cache->submit(queued);
    EXPECT_NE(waitFor(queued), nullptr);
}

} // namespace
