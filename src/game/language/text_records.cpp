/*
 * Converts text streams between bytes and groups of records, with the same rules in both
 * directions. Parsing and serialising each build a local result and hand it over only on success,
 * so a failure sets the error and leaves the output as it was. Both rely on the same test for
 * known record types, so a type added there is accepted on both sides.
 */
#include "game/language/text_records.h"

namespace velto::language {

bool is_known_record_type(uint8_t type) {
    switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 11:
        return true;
    default:
        return type >= 0x80;
    }
}

// A group is a count byte followed by its records: type, a parameter for type 3 only, length,
// data. Example: 01 03 05 02 41 42 is one group with one type 3 record, parameter 5 and two data
// bytes. The asset header must already be stripped, or its 01 03 00 would be read as the start of
// such a record.
bool parse_text_records(std::span<const uint8_t> stream, std::vector<TextGroup>& out, std::string& error) {
    std::vector<TextGroup> groups;
    size_t pos = 0;
    auto fail = [&](const char* message) {
        error = message;
        return false;
    };
    while (pos < stream.size()) {
        // A count of 0 yields an empty group, which is kept so that it is written back as the same
        // single byte.
        const uint8_t count = stream[pos++];
        TextGroup group;
        group.reserve(count);
        for (uint8_t i = 0; i < count; ++i) {
            if (pos >= stream.size()) {
                return fail("truncated record type");
            }
            TextRecord record;
            record.record_type = stream[pos++];
            if (record.record_type == 3) {
                if (pos >= stream.size()) {
                    return fail("truncated record parameter");
                }
                record.parameter = stream[pos++];
            } else if (!is_known_record_type(record.record_type)) {
                return fail("unknown record type");
            }
            if (pos >= stream.size()) {
                return fail("truncated record length");
            }
            const uint8_t length = stream[pos++];
            // `pos` never exceeds the stream size, so the subtraction cannot wrap.
            if (stream.size() - pos < length) {
                return fail("truncated record data");
            }
            record.record_data.assign(stream.begin() + static_cast<std::ptrdiff_t>(pos),
                                      stream.begin() + static_cast<std::ptrdiff_t>(pos + length));
            pos += length;
            group.push_back(std::move(record));
        }
        groups.push_back(std::move(group));
    }
    out = std::move(groups);
    return true;
}

bool serialize_text_records(const std::vector<TextGroup>& groups, std::vector<uint8_t>& out,
                            std::string& error) {
    std::vector<uint8_t> bytes;
    for (const TextGroup& group : groups) {
        if (group.size() >= 256) {
            error = "too many records in group";
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(group.size()));
        for (const TextRecord& record : group) {
            // A parameter on any type but 3 has no place in the stream and would be lost silently,
            // so it is refused. Data is limited to 255 bytes by its one-byte length.
            if (!is_known_record_type(record.record_type) || record.record_data.size() > 255 ||
                (record.record_type != 3 && record.parameter != 0)) {
                error = "invalid record";
                return false;
            }
            bytes.push_back(record.record_type);
            if (record.record_type == 3) {
                bytes.push_back(record.parameter);
            }
            bytes.push_back(static_cast<uint8_t>(record.record_data.size()));
            bytes.insert(bytes.end(), record.record_data.begin(), record.record_data.end());
        }
    }
    out = std::move(bytes);
    return true;
}

} // namespace velto::language
