// Writes the seed inputs of the language-file fuzz target into the folder given as the argument.
#include <fstream>
#include <string>
#include <vector>

#include "../image_fixture.h"
#include "../pack_writer.h"

namespace {

// The mode byte goes in front of the body because the fuzz target picks its reader from the first
// byte modulo 3 and hands it the rest.
void write(const std::string& path, uint8_t mode, const std::vector<uint8_t>& body) {
    std::ofstream out(path, std::ios::binary);
    out.put(static_cast<char>(mode));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string folder = argv[1];
    language_test::PackSpec pack;
    write(folder + "/pack", 0, pack.bytes());
    language_test::BundleSpec bundle;
    bundle.texts = {{1, 0, language_test::bytes_of("bonjour")}};
    // Asset 3105 is 64 bytes long in the fuzz target's base image, so the patch of offsets 4 to 6
    // lies inside it.
    bundle.deltas = {{3105, 64, 0, 64, 0, {{4, {1, 2, 3}}}}};
    write(folder + "/bundle", 1, bundle.bytes());
    write(folder + "/asset", 2, language_test::compressed(std::vector<uint8_t>(300, 9)));
    return 0;
}
