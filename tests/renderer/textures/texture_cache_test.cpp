// The texture cache's upload thread on a logging null device: batches and their submissions, loads
// that arrive mid-batch, creation failures, eviction locks and the thread's name.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>

#include "renderer/app/texture_switches.h"
#include "renderer/textures/logging_device.h"
#include "renderer/textures/texture_cache.h"

namespace RO64::test {
namespace {

class TextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override { start(true); }

    // Builds a fresh cache, with the decode program or, without it, with an empty one that makes
    // the cache decode on the CPU. The old cache goes first because it was given raw pointers to
    // the layout and pipeline replaced next.
    void start(bool withProgram) {
        cache.reset();
        layout = device.createPipelineLayout({});
        pipeline = device.createComputePipeline({});
        TextureDecodeProgram program;
        if (withProgram) {
            program = {layout.get(), pipeline.get()};
        }
        cache = std::make_unique<TextureCache>(&direct, &copy, 1, program);
    }

    // Queues an 8 x 4 tile of 16-bit texels. TMEM is filled with the low byte of the hash, so
    // loads differ in content; without bytes the load carries a null pointer and length 0.
    void queue(uint64_t hash, bool withBytes, bool decode, uint64_t frame = 0) {
        std::vector<uint8_t> bytes(kTmemSize, uint8_t(hash));
        TileDescriptor tile;
        tile.siz = 2;
        tile.line = 2;
        cache->queueTmemUpload(hash, frame, withBytes ? bytes.data() : nullptr,
                               withBytes ? int32_t(kTmemSize) : 0, 8, 4, 0, tile, decode);
    }

    // Waits until the device saw `count` submissions in all, at most 30 seconds.
    std::vector<Submission> waitForSubmissions(size_t count) {
        std::vector<Submission> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
            // Taking empties the log, so submissions are gathered over several polls, and a later
            // call sees only those made since.
            auto more = device.log.take();
            seen.insert(seen.end(), more.begin(), more.end());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // After a timeout the list is shorter than asked for, so callers check its size before
        // indexing.
        return seen;
    }

    // Returns null when the hash has no slot. The pointer is used after the lock is released, so
    // call this only once uploads are done and while nothing evicts.
    const Texture* textureOf(uint64_t hash) {
        std::lock_guard lock(cache->slotTableMutex());
        TextureUse use;
        return cache->useTexture(hash, 0, use) ? cache->slotTable().texture(use.slot) : nullptr;
    }

    LoggingDevice device;
    RenderWorker direct{&device, "Texture Direct", rhi::RenderCommandListType::DIRECT};
    RenderWorker copy{&device, "Texture Copy", rhi::RenderCommandListType::COPY};
    std::unique_ptr<rhi::RenderPipelineLayout> layout;
    std::unique_ptr<rhi::RenderPipeline> pipeline;
    // Declared last so that it is destroyed first, while the workers, pipeline, layout and device
    // it uses still exist.
    std::unique_ptr<TextureCache> cache;
};

TEST_F(TextureCacheTest, EachBatchIsOneCopyAndOneDirectSubmissionJoinedByTheSemaphore) {
    // The first batch is held at publishing; the loads queued meanwhile form the second batch.
    std::unique_lock slots(cache->slotTableMutex());
    queue(1, true, true);
    // Seeing both submissions proves that the first batch was closed with load 1 alone. Queued any
    // earlier, the next loads could have joined it.
    auto first = waitForSubmissions(2);
    queue(2, true, true);
    queue(3, true, false);
    queue(4, false, false);
    // Load 1 still counts although its work was submitted, because it is not published yet.
    EXPECT_EQ(cache->queuedUploadCount(), 4u);
    // Publishing needs this mutex, so waiting for the uploads while still holding it would never
    // return.
    slots.unlock();
    cache->waitForUploads();
    EXPECT_EQ(cache->queuedUploadCount(), 0u);
    for (uint64_t hash : {1, 2, 3, 4}) {
        EXPECT_TRUE(cache->hasTexture(hash)) << hash;
    }
    auto second = waitForSubmissions(2);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);

    struct Expected {
        const Submission& submission;
        uint32_t copies, dispatches;
    };
    // In the second batch loads 2 and 3 bring bytes, giving 2 copies. Only load 2 also asks for
    // decoding, giving 1 dispatch, and load 4 adds neither.
    for (const Expected& e : {Expected{first[0], 1, 0}, Expected{first[1], 0, 1}, Expected{second[0], 2, 0},
                              Expected{second[1], 0, 1}}) {
        const Submission& s = e.submission;
        EXPECT_EQ(s.counts.copies, e.copies);
        EXPECT_EQ(s.counts.dispatches, e.dispatches);
    }
    for (const auto* batch : {&first, &second}) {
        const Submission& copySubmission = (*batch)[0];
        const Submission& directSubmission = (*batch)[1];
        EXPECT_EQ(copySubmission.queue, rhi::RenderCommandListType::COPY);
        EXPECT_TRUE(copySubmission.waits.empty());
        ASSERT_EQ(copySubmission.signals.size(), 1u);
        // Only the direct submission carries a fence. It waits for the copy's semaphore, so its
        // completion covers both.
        EXPECT_FALSE(copySubmission.fence);
        EXPECT_EQ(directSubmission.queue, rhi::RenderCommandListType::DIRECT);
        EXPECT_EQ(directSubmission.waits, copySubmission.signals);
        EXPECT_TRUE(directSubmission.signals.empty());
        EXPECT_TRUE(directSubmission.fence);
    }
    // Both batches signal the same semaphore: it is reused, not created per batch.
    EXPECT_EQ(first[0].signals, second[0].signals);
}

TEST_F(TextureCacheTest, TexturesOfALoadFollowItsBytesAndDecodeFlag) {
    queue(1, true, true, 7);
    queue(2, true, false);
    queue(3, false, true);
    cache->waitForUploads();
    const Texture* decoded = textureOf(1);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->creationFrame, 7u);
    EXPECT_NE(decoded->texture, nullptr);
    EXPECT_EQ(decoded->format, uint32_t(rhi::RenderFormat::R8G8B8A8_UNORM));
    EXPECT_EQ(decoded->bytesTMEM.size(), kTmemSize);
    EXPECT_EQ(decoded->width, 8u);
    EXPECT_EQ(decoded->height, 4u);
    const Texture* bytesOnly = textureOf(2);
    ASSERT_NE(bytesOnly, nullptr);
    // With bytes but no decode flag only the raw TMEM texture exists, and the format describes
    // that one.
    EXPECT_EQ(bytesOnly->texture, nullptr);
    EXPECT_EQ(bytesOnly->format, uint32_t(rhi::RenderFormat::R8_UINT));
    // Without bytes there is nothing to decode: the TMEM texture is one texel wide.
    const Texture* hashOnly = textureOf(3);
    ASSERT_NE(hashOnly, nullptr);
    EXPECT_TRUE(hashOnly->bytesTMEM.empty());
    EXPECT_NE(hashOnly->tmemTexture, nullptr);
}

TEST_F(TextureCacheTest, ALoadWithoutBytesCopiesNothing) {
    queue(1, false, false);
    cache->waitForUploads();
    // An empty batch still makes both submissions, with no copy in the first and no dispatch in
    // the second.
    auto submissions = waitForSubmissions(2);
    ASSERT_EQ(submissions.size(), 2u);
    EXPECT_EQ(submissions[0].counts.copies, 0u);
    EXPECT_EQ(submissions[1].counts.dispatches, 0u);
}

TEST_F(TextureCacheTest, AnObjectNotCreatedSkipsOnlyItsLoad) {
    struct Case {
        const char* name;
        bool program;
        bool warm;        // a batch ran before, so the upload buffers exist
        uint64_t failing; // which creation of the batch fails
    };
    // The numbers follow the order of creation in a batch. A cold cache creates its upload buffer
    // first; a warm one starts with the TMEM texture, then the decoded image, and without a
    // program a staging buffer for the CPU's pixels comes third.
    const Case cases[] = {
        {"upload buffer", true, false, 1},
        {"TMEM texture", true, true, 1},
        {"decoded image", true, true, 2},
        {"CPU staging buffer", false, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache per case, so upload buffers from the case before do not shift the count.
        start(c.program);
        if (c.warm) {
            queue(100, true, true);
            cache->waitForUploads();
        }
        // The log counts creations over the device's whole life, so the target is relative: after
        // 12 creations, failing 2 picks the 14th.
        device.log.failCreation = device.log.creations + c.failing;
        // The failure counter is shared by the process and keeps growing, so only the difference
        // is compared.
        const uint64_t failuresBefore = textureAllocationFailures();
        queue(1, true, true);
        cache->waitForUploads(); // returns: the batch is published and trimmed without the load
        EXPECT_FALSE(cache->hasTexture(1));
        EXPECT_EQ(textureAllocationFailures(), failuresBefore + 1);
        device.log.failCreation = 0;
        // A second load shows that the upload thread survived the failure and still publishes.
        queue(2, true, true);
        cache->waitForUploads();
        EXPECT_TRUE(cache->hasTexture(2));
    }
}

TEST_F(TextureCacheTest, EvictedTexturesLiveUntilTheLastUnlock) {
    queue(1, true, false, 0);
    cache->waitForUploads();
    // The leftover 99 shows that the list is cleared even when nothing is evicted.
    std::vector<uint64_t> evicted{99};
    // The texture was last used in frame 0: at frame 5 it is still too recent to evict, at frame
    // 100 it is not.
    EXPECT_FALSE(cache->evictUnusedTextures(5, evicted));
    EXPECT_TRUE(evicted.empty());
    // Locks are counted. With two held, the evicted texture stays pending after the first unlock
    // and is released by the second.
    cache->lockEvictions();
    cache->lockEvictions();
    EXPECT_TRUE(cache->evictUnusedTextures(100, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{1});
    auto pending = [&] {
        std::lock_guard lock(cache->slotTableMutex());
        return cache->slotTable().evictedTextures().size();
    };
    cache->unlockEvictions();
    EXPECT_EQ(pending(), 1u);
    cache->unlockEvictions();
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(cache->averageStreamLoadTime(), 0u);
}

TEST_F(TextureCacheTest, TheUploadThreadIsNamed) {
    queue(1, false, false); // once a batch ran the thread has named itself
    cache->waitForUploads();
    bool found = false;
    // Linux lists each thread of the process here, with its name in the comm file. Names are cut
    // at 15 characters, so this one of 12 is kept whole.
    DIR* tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    while (dirent* entry = readdir(tasks)) {
        // The "." entry has no comm file, so its name stays empty and matches nothing; ".." leads
        // to the process's own name.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        found = found || name == "RO64 Texture";
    }
    closedir(tasks);
    EXPECT_TRUE(found);
}

} // namespace
} // namespace RO64::test
