// What the state hub's full synchronisation hands the texture side. While the recorded texture-memory
// loads are replayed, each load is noted before it runs and, once a draw call's loads have run, each
// tile the call samples is added; after the replay the frame is finished. Tiles become texture-cache
// uploads through the dumper (each hash once, until the cache evicts it), which also writes dumps while
// a dump folder is set. Tiles without a hash of their own get one here, which the hub stores in them.
//
// Runs on the thread that runs display lists only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/rdp_records.h"
#include "renderer/textures/texture_dumper.h"

namespace RO64 {

class TextureCache;

// A tile a draw call samples, as the hub knows it after the call's loads were replayed.
struct SampledTile {
    TileDescriptor tile;
    uint16_t width = 0;  // texels the draw reaches on S
    uint16_t height = 0; // on T
    uint32_t tlut = 0;   // the other mode's TLUT bits (14 and 15), in place
    // The draw samples a copy of a framebuffer: only the palette it reads through comes from TMEM.
    bool fromFramebuffer = false;
    // The tile can reach past texture memory: all of TMEM is its texture.
    bool wholeTmem = false;
    uint64_t hash = 0; // the hash the load carried, 0 when none
};

class TextureLoadFeed {
public:
    // Evicts textures unused since before `frame`, listing their hashes; true when any went.
    using Eviction = std::function<bool(uint64_t frame, std::vector<uint64_t>& evictedHashes)>;

    TextureLoadFeed(TextureUploadSink sink, Eviction eviction);
    // Uploads to and evicts from `cache`.
    explicit TextureLoadFeed(TextureCache& cache);

    // Where the frame's texture memory and console memory are.
    void beginFrame(const uint8_t* tmem, const uint8_t* rdram, uint64_t rdramSize);
    // A load about to be replayed: the dumps name the last load of each TMEM word.
    void noteLoad(const LoadOperation& load);
    // The hash the tile's texture goes by; a framebuffer tile's own hash comes back unchanged.
    uint64_t addTile(const SampledTile& tile, uint64_t frame);
    // A draw call's tile as the recorder built it.
    uint64_t addTile(const DrawCallTile& tile, uint64_t frame) { return addTile(sampledTileOf(tile), frame); }
    static SampledTile sampledTileOf(const DrawCallTile& tile);
    // Returns once the textures queued so far can be looked up (before drawing with them).
    void waitForUploads() {
        if (waitForUploads_) {
            waitForUploads_();
        }
    }
    // After the replay: the cache evicts what went unused, and those hashes are queued again when
    // they are next seen.
    void finishFrame(uint64_t frame);

    // Dumping is on while the folder is not empty; choosing one dumps every texture again. The editor
    // asks from its own thread while the loads are fed on the graphics thread, so the choice is only
    // recorded here and taken up by the feeding thread at its next frame or tile.
    void setDumpDirectory(const std::filesystem::path& folder);
    // The folder last chosen, taken up or not.
    std::filesystem::path dumpDirectory() const;

    TextureDumper dumper;

private:
    TextureUploadSink sink_;
    Eviction eviction_;
    std::function<void()> waitForUploads_;
    TextureDumperView view_;
    std::vector<LoadOperation> loadOperationsByTmem_;
    std::vector<uint64_t> evictedHashes_;

    // Takes up a folder chosen since the last call; on the feeding thread only.
    void takeUpDumpDirectory();
    mutable std::mutex requestMutex_;
    std::filesystem::path requestedDumpDirectory_;
    std::atomic<bool> dumpDirectoryRequested_{false};
};

} // namespace RO64
