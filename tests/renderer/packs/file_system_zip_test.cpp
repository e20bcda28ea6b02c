// Zip packs: archives made by Debian's zip, zstd and python3; every load is compared with what
// unzip or zstd give for the same entry.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <unistd.h>

#include "renderer/packs/file_system_zip.h"
#include "renderer/packs/pack_test_support.h"
#include "tree_paths.h"

namespace RO64::test {
namespace {

// Makes zip archives in a scratch folder, opens them with FileSystemZip and checks listing, lookup
// and loading, for sound archives and for damaged ones. Sound archives come mostly from the zip
// tool; entries with chosen methods, sizes or checksums come from this script through makeZip.
// Faults fall into two groups: those that make create() return null, and those that leave the pack
// open but make a single entry missing or its load false. The fixture's load() leaves its outcome
// in a shared flag, so a test has to read the flag before it loads again.
const std::string kMakeZip = std::string(VELTO_SOURCE_DIR) + "/tests/renderer/packs/make_zip.py";

class ZipPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(scratch / "src/textures/a.dds", sampleBytes(70000, 1));
        writeFile(scratch / "src/b.png", sampleBytes(3000, 2));
        writeFile(scratch / "src/empty.bin", "");
    }

    // Sizes the buffer from the pack's own fileSize and returns it whether or not the load
    // succeeded, so the bytes mean something only while `loaded` is true.
    std::string load(FileSystem& pack, const std::string& path) {
        size_t size = pack.fileSize(path);
        std::string bytes(size, '\0');
        loaded = pack.load(path, bytes.data(), bytes.size());
        return bytes;
    }

    // Sorted, so that the expected lists do not depend on the order in which the archive holds its
    // entries.
    std::vector<std::string> listing(FileSystem& pack) {
        std::vector<std::string> names;
        for (FileSystemIterator it = pack.begin(); it != pack.end(); ++it) {
            names.push_back(*it);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs make_zip.py with entries given as NAME=FILE[,options].
    std::filesystem::path makeZip(const std::string& name, const std::vector<std::string>& entries) {
        std::string command = "python3 " + kMakeZip + " " + quoted(scratch / name);
        for (const std::string& entry : entries) {
            // The single quotes carry backslashes in entry names through the shell unchanged; an
            // entry must therefore hold no single quote itself.
            command += " '" + entry + "'";
        }
        run(command);
        return scratch / name;
    }

    ScratchFolder scratch;
    // Outcome of the latest load() call, overwritten by each one.
    bool loaded = false;
};

TEST_F(ZipPackTest, EntriesFromDebianZipLoadAsUnzipGivesThem) {
    struct Case {
        const char* name;
        const char* zipOptions;
    };
    // "-0" stores the bytes as they are, "-9" deflates them, and "-fz" forces Zip64 records even
    // though these files are far too small to need them.
    const Case cases[] = {{"stored", "-0"}, {"deflate-9", "-9"}, {"zip64", "-9 -fz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path archive = scratch / (std::string(c.name) + ".rtz");
        // Zipping "." from inside the folder gives names relative to src, and an entry for the
        // folder "textures/" as well, which the listing below must not show.
        run("cd " + quoted(scratch / "src") + " && zip -q " + c.zipOptions + " -r " + quoted(archive) + " .");
        std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
        ASSERT_TRUE(pack);
        EXPECT_EQ(listing(*pack), (std::vector<std::string>{"b.png", "empty.bin", "textures/a.dds"}));
        for (const char* entry : {"textures/a.dds", "b.png"}) {
            std::string bytes = load(*pack, entry);
            EXPECT_TRUE(loaded) << entry;
            EXPECT_EQ(bytes, output("unzip -p " + quoted(archive) + " " + entry)) << entry;
        }
        EXPECT_EQ(pack->fileSize("empty.bin"), 0u);
        EXPECT_TRUE(pack->exists("empty.bin"));
        EXPECT_FALSE(pack->exists("textures"));
        // A zip pack hands back a name it does not hold unchanged, where a folder pack gives an
        // empty string for a path outside it.
        EXPECT_EQ(pack->canonicalPath("no/such/file"), "no/such/file");
    }
}

TEST_F(ZipPackTest, StreamedEntryWithDataDescriptorLoads) {
    std::filesystem::path archive = scratch / "streamed.rtz";
    // zip reads standard input here, so it starts the entry without knowing its size, and it names
    // the entry "-".
    run("cat " + quoted(scratch / "src/textures/a.dds") + " | zip -q -9 " + quoted(archive) + " -");
    std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    ASSERT_TRUE(pack);
    std::string bytes = load(*pack, "-");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(bytes, readFile(scratch / "src/textures/a.dds"));
}

TEST_F(ZipPackTest, ZstandardEntriesLoadAsZstdDecompressesThem) {
    std::filesystem::path plain = scratch / "src/textures/a.dds";
    // One frame ends with a checksum of its content and the other has none; both must load, so the
    // checksum has to be optional. Method 93 below is the zip format's number for Zstandard.
    run("zstd -q -19 --check " + quoted(plain) + " -o " + quoted(scratch / "checked.zst"));
    run("zstd -q -3 --no-check " + quoted(plain) + " -o " + quoted(scratch / "unchecked.zst"));
    std::filesystem::path archive = makeZip(
        "zstd.rtz",
        {"checked.dds=" + (scratch / "checked.zst").string() + ",method=93,raw=" + plain.string(),
         "unchecked.dds=" + (scratch / "unchecked.zst").string() + ",method=93,raw=" + plain.string()});
    std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    ASSERT_TRUE(pack);
    for (const char* entry : {"checked.dds", "unchecked.dds"}) {
        std::string bytes = load(*pack, entry);
        EXPECT_TRUE(loaded) << entry;
        // The expected bytes come from the frame file named like the entry up to its dot:
        // "checked.dds" is compared with "checked.zst".
        EXPECT_EQ(bytes, output("zstd -q -d -c " +
                                quoted(scratch / (std::string(entry).substr(0, std::string(entry).find('.')) +
                                                  ".zst"))))
            << entry;
    }
}

TEST_F(ZipPackTest, NamesBasePathDuplicatesAndMethods) {
    writeFile(scratch / "one", "first");
    writeFile(scratch / "two", "second");
    // The entries cover a name with backslashes, a name used twice, a compression method that is
    // not supported (12), a folder, a file outside "pack" and a file called just "pack".
    std::filesystem::path archive =
        makeZip("names.rtz", {
                                 "pack\\textures\\a.dds=" + (scratch / "one").string(),
                                 "pack/dup.png=" + (scratch / "one").string(),
                                 "pack/dup.png=" + (scratch / "two").string() + ",method=8",
                                 "pack/shrunk.png=" + (scratch / "one").string() + ",method=12",
                                 "pack/dir/=" + (scratch / "src/empty.bin").string(),
                                 "other/b.png=" + (scratch / "one").string(),
                                 "pack=" + (scratch / "one").string(),
                             });
    std::unique_ptr<FileSystem> root = FileSystemZip::create(archive, "");
    ASSERT_TRUE(root);
    // Seven entries leave four names: the two dup.png count once, and shrunk.png and the folder
    // are dropped.
    EXPECT_EQ(listing(*root),
              (std::vector<std::string>{"other/b.png", "pack", "pack/dup.png", "pack/textures/a.dds"}));
    // Backslashes are turned into slashes in the names the archive stores, not in the path asked
    // for, so this entry is found only as "pack/textures/a.dds".
    EXPECT_FALSE(root->exists("pack\\textures\\a.dds"));
    EXPECT_FALSE(root->exists("pack/shrunk.png"));

    // With a base path, names lose the leading "pack/". The file "pack" is not below that folder,
    // so it must not turn up, for instance under an empty name.
    std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "pack");
    ASSERT_TRUE(pack);
    EXPECT_EQ(listing(*pack), (std::vector<std::string>{"dup.png", "textures/a.dds"}));
    // Of two entries with one name, the later one in the archive wins: file "two", not "one".
    EXPECT_EQ(load(*pack, "dup.png"), "second");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(load(*pack, "textures/a.dds"), "first");
    EXPECT_TRUE(loaded);

    // The entry has six bytes. Unlike a folder pack, which fills a shorter buffer with the file's
    // beginning, a zip pack refuses a buffer of another size.
    std::string small(4, '\0');
    EXPECT_FALSE(pack->load("dup.png", small.data(), small.size()));
}

// Archives or entries that lie: every one gives null or false, never a crash or a huge allocation.
TEST_F(ZipPackTest, DamagedArchivesAndEntriesFail) {
    std::filesystem::path plain = scratch / "src/textures/a.dds";
    run("cd " + quoted(scratch / "src") + " && zip -q -9 -r ../good.rtz .");
    std::string good = readFile(scratch / "good.rtz");

    // Whole-archive faults: create() returns null.
    run("cd " + quoted(scratch / "src") + " && zip -q -9 -fz -r ../good64.rtz .");
    const std::string good64 = readFile(scratch / "good64.rtz");
    // Searched from the back because the end record closes the archive, while the same four bytes
    // could also occur by chance in compressed data before it.
    const size_t end = good.rfind(std::string("PK\x05\x06", 4));
    const size_t locator = good64.rfind(std::string("PK\x06\x07", 4));
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(locator, std::string::npos);
    const char counted = char(good[end + 10] + 1); // below 255 entries
    // Works on its own copy and overwrites as many bytes as it is given, so the archive keeps its
    // length and the other damages start from sound bytes.
    auto patched = [](std::string bytes, size_t at, std::string with) {
        return bytes.replace(at, with.size(), with);
    };
    // Offsets are little-endian, so three 0xff bytes over the low end of a small offset make
    // 16777215, far past this archive. The fourth byte stays zero, since four 0xff bytes would
    // mean "see the Zip64 record" instead. The byte at +4 is the number of the disk, and 1 there
    // claims an archive split over several.
    const std::pair<const char*, std::string> damages[] = {
        {"cut.rtz", good.substr(0, good.size() / 2)},
        {"tail-cut.rtz", good.substr(0, good.size() - 10)},
        {"empty.rtz", ""},
        {"tiny.rtz", "PK"},
        // The directory's offset (at +16 of the end record) points past the end of the file.
        {"outside.rtz", patched(good, end + 16, "\xff\xff\xff")},
        // One more entry counted (on this disk and in all) than the directory holds.
        {"counted.rtz", patched(good, end + 8, std::string{counted, '\0', counted, '\0'})},
        {"split.rtz", patched(good, end + 4, "\x01")},
        // The Zip64 locator points its end record past the locator itself.
        {"locator.rtz", patched(good64, locator + 8, "\xff\xff\xff")},
    };
    for (const auto& [name, bytes] : damages) {
        writeFile(scratch / name, bytes);
        EXPECT_EQ(FileSystemZip::create(scratch / name, ""), nullptr) << name;
    }
    EXPECT_EQ(FileSystemZip::create(scratch / "missing.rtz", ""), nullptr);

    // Entry faults: the pack opens, the load is false.
    writeFile(scratch / "short.deflate", "");
    std::string plainBytes = readFile(plain);
    // Half of a.dds: an entry made from it that declares the size of the whole promises twice what
    // its data can give.
    writeFile(scratch / "half", plainBytes.substr(0, plainBytes.size() / 2));
    run("zstd -q --no-check " + quoted(scratch / "half") + " -o " + quoted(scratch / "half.zst"));
    run("zstd -q --check " + quoted(plain) + " -o " + quoted(scratch / "whole.zst"));
    const std::string whole = readFile(scratch / "whole.zst");
    writeFile(scratch / "cut.zst", whole.substr(0, whole.size() / 2));
    std::filesystem::path archive =
        makeZip("lies.rtz",
                {
                    "short-inflate=" + (scratch / "half").string() +
                        ",method=8,size=" + std::to_string(plainBytes.size()),
                    "size-mismatch.zst=" + (scratch / "half.zst").string() + ",method=93,raw=" +
                        (scratch / "half").string() + ",size=" + std::to_string(plainBytes.size()),
                    "bad-crc=" + plain.string() + ",crc=12345",
                    "bad-crc-deflate=" + plain.string() + ",method=8,crc=12345",
                    "bad-crc-zstd=" + (scratch / "half.zst").string() +
                        ",method=93,raw=" + (scratch / "half").string() + ",crc=1",
                    "zip64-past-end=" + plain.string() + ",zip64size=5000000000",
                    "zip64-large=" + plain.string() + ",zip64size=1000000",
                    "cut-frame.zst=" + (scratch / "cut.zst").string() + ",method=93,raw=" + plain.string(),
                    "whole.zst=" + (scratch / "whole.zst").string() + ",method=93,raw=" + plain.string(),
                });
    std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    // Lying entries must not cost the player the whole pack, so opening still succeeds.
    ASSERT_TRUE(pack);
    for (const char* entry : {"short-inflate", "size-mismatch.zst", "bad-crc", "bad-crc-deflate",
                              "bad-crc-zstd", "cut-frame.zst"}) {
        testing::internal::CaptureStderr();
        load(*pack, entry);
        std::string message = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << entry;
        EXPECT_NE(message.find(entry), std::string::npos) << entry << ": " << message;
    }
    EXPECT_FALSE(pack->exists("zip64-past-end")) << "a declared size of 2 GiB or more counts as missing";
    EXPECT_FALSE(pack->exists("zip64-large")) << "more stored bytes than the archive holds";
    // This thread's decompression context and raw buffer, kept from the failed entries above, serve
    // the next entry whole.
    EXPECT_EQ(load(*pack, "whole.zst"), plainBytes);
    // The last failed entry left the flag false, so true here can only come from the load just
    // above.
    EXPECT_TRUE(loaded);
}

// A kilobyte of archive must not cost gigabytes: a size the entry's bytes cannot give is refused,
// naming the pack and the entry, either when the pack opens (what the directory alone shows) or
// when the entry's frames are read, and never after a buffer of that size was made.
TEST_F(ZipPackTest, DeclaredSizesTheStoredBytesCannotGiveAreRefusedNamingPackAndEntry) {
    const std::string small = sampleBytes(3000, 3);
    writeFile(scratch / "small", small);
    // Deflate shrinks by about 1032 to 1 at best, so this mebibyte needs only about a kilobyte of
    // archive. The size limit must still let it pass.
    writeFile(scratch / "zeros", std::string(1 << 20, '\0'));
    run("zstd -q " + quoted(scratch / "small") + " -o " + quoted(scratch / "small.zst"));
    run("zstd -q --no-content-size " + quoted(scratch / "small") + " -o " + quoted(scratch / "unstated.zst"));
    const std::string small_ = (scratch / "small").string();
    // 2147483632 bytes, just under the 2 GiB from which an entry counts as missing, so that rule
    // cannot be what refuses these entries.
    const std::string huge = ",size=" + std::to_string((uint64_t(2) << 30) - 16);
    struct Case {
        const char* entry;
        std::string spec;
        bool refusedAtOpening; // else when loaded
    };
    // stored.dds declares a single byte more than its 3000, which the directory alone shows to be
    // wrong. For the two Zstandard entries the frame itself has to be read: one states a size
    // other than the declared one, the other states none and is refused although its declared size
    // was not raised.
    const Case cases[] = {
        {"deflate.dds", small_ + ",method=8" + huge, true},
        {"stored.dds", small_ + ",size=3001", true},
        {"frame.dds", (scratch / "small.zst").string() + ",method=93,raw=" + small_ + huge, false},
        {"unstated.dds", (scratch / "unstated.zst").string() + ",method=93,raw=" + small_, false},
    };
    std::vector<std::string> entries = {"zeros.bin=" + (scratch / "zeros").string() + ",method=8"};
    for (const Case& c : cases) {
        entries.push_back(std::string(c.entry) + "=" + c.spec);
    }
    const std::filesystem::path archive = makeZip("hostile.rtz", entries);
    // Entries refused at opening are reported during create(), so its messages are kept apart from
    // those of the loads that follow.
    testing::internal::CaptureStderr();
    std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    const std::string openingMessages = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pack);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // It must own memory beforehand, or the capacity check below would pass without anything
        // having been released.
        std::vector<uint8_t> bytes(4096); // a buffer kept from an earlier load
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pack->loadWhole(c.entry, bytes));
        const std::string loadMessages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bytes.capacity(), 0u) << "a failed load keeps no buffer";
        // An entry refused at opening is gone from the pack; one whose frame is at fault still
        // exists, because only its load finds out.
        EXPECT_EQ(pack->exists(c.entry), !c.refusedAtOpening);
        const std::string& message = c.refusedAtOpening ? openingMessages : loadMessages;
        const size_t line = message.find(std::string("entry ") + c.entry + " declares");
        ASSERT_NE(line, std::string::npos) << message;
        // Searching backwards from the entry's name asks for the archive's path at or before it in
        // the messages.
        EXPECT_NE(message.rfind(archive.string(), line), std::string::npos) << message;
    }
    // A megabyte of zeros deflates close to the limit and still loads.
    std::vector<uint8_t> zeros;
    EXPECT_TRUE(pack->loadWhole("zeros.bin", zeros));
    EXPECT_EQ(zeros, std::vector<uint8_t>(1 << 20, 0));
}

TEST_F(ZipPackTest, ArchiveTruncatedAfterOpeningFailsLoadsWithTheSystemMessage) {
    std::filesystem::path archive = scratch / "shrinks.rtz";
    run("cd " + quoted(scratch / "src") + " && zip -q -0 -r " + quoted(archive) + " .");
    std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    ASSERT_TRUE(pack);
    // The pack has already read its directory, so it still knows the entry. The file is cut in
    // place to 100 bytes and the entry is stored with "-0", so most of its bytes are no longer
    // there to read.
    ASSERT_EQ(::truncate(archive.c_str(), 100), 0);
    testing::internal::CaptureStderr();
    load(*pack, "textures/a.dds");
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_NE(message.find("pread"), std::string::npos) << message;
}

TEST_F(ZipPackTest, ConcurrentReadersEachGetWholeEntries) {
    std::filesystem::path archive = scratch / "shared.rtz";
    run("cd " + quoted(scratch / "src") + " && zip -q -9 -r " + quoted(archive) + " .");
    std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    ASSERT_TRUE(pack);
    const std::string expected = readFile(scratch / "src/textures/a.dds");
    // Counted by all readers at once, hence atomic; it is compared only after they have joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++) {
        readers.emplace_back([&] {
            for (int i = 0; i < 20; i++) {
                // A new zeroed buffer in each round, so bytes left from an earlier load cannot
                // pass for this one's.
                std::string bytes(expected.size(), '\0');
                if (!pack->load("textures/a.dds", bytes.data(), bytes.size()) || bytes != expected) {
                    failures++;
                }
            }
        });
    }
    // The readers hold references to the pack, the expected bytes and the counter, so they must
    // end before these go out of scope.
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace RO64::test
