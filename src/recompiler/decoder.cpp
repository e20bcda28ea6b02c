// Decoding is one bucket look-up and a short scan: the bucket is chosen by the primary opcode and,
// for SPECIAL, REGIMM and the coprocessors, by their secondary field, so each word meets only the
// few rows that share its opcode.
#include "recompiler/decoder.h"

#include <array>
#include <vector>

#include "recompiler/text_append.h"

namespace Recompiler {
namespace {

// Bits of Row::flags; each property method of Instruction tests one of them.
enum Flag : uint32_t { Br = 1, Jmp = 2, Lk = 4, Ln = 8, MRt = 16, MRd = 32 };

// A word belongs to a row when its bits under `mask` equal `match`. The letters in `operands` tell
// disassemble() what to print, in order.
struct Row {
    const char* name;
    uint32_t match;
    uint32_t mask;
    const char* operands;
    uint32_t flags;
};

// Rows come from the same list as InstrId, so an id's numeric value is its row index. The closing
// row serves InstrId::invalid; its zero mask would match every word, so it never enters a bucket.
constexpr Row kRows[] = {
#define VELTO_X(id, name, match, mask, operands, flags) {name, match, mask, operands, flags},
    VELTO_MIPS_INSTRUCTIONS(VELTO_X)
#undef VELTO_X
        {"invalid", 0, 0, "", 0},
};
static_assert(std::size(kRows) == static_cast<size_t>(InstrId::count));

// Primary opcodes, SPECIAL function codes, REGIMM rt values, then 96 buckets for each of four
// coprocessors: 32 for rs and 64 for function codes.
constexpr size_t kBucketCount = 64 + 64 + 32 + 4 * 96;

// The ranges do not overlap: 0-63 primary, 64-127 SPECIAL, 128-159 REGIMM, 160-543 coprocessors.
// For 0x46000000 the opcode is 0x11 and rs is 16, so the bucket is 160 + 96 + 32 + 0 = 288. The
// zero word goes to bucket 64.
size_t bucket_of(uint32_t word) {
    const uint32_t op = word >> 26;
    if (op == 0) {
        return 64 + (word & 63);
    }
    if (op == 1) {
        return 128 + ((word >> 16) & 31);
    }
    if (op >= 0x10 && op <= 0x13) {
        const uint32_t rs = (word >> 21) & 31;
        return 160 + (op - 0x10) * 96 + (rs < 16 ? rs : 32 + (word & 63));
    }
    return op;
}

// Rows keep their list order inside a bucket and the decoder takes the first match, so a row that
// is a special case of another must be listed before it. Apart from the generic coprocessor rows,
// a row is filed under its `match` alone; its mask must therefore fix every bit that bucket_of()
// reads, or some of its words would be looked up in a bucket that lacks it.
struct Buckets {
    std::array<std::vector<uint16_t>, kBucketCount> rows;
    Buckets() {
        // Stops one short of the end to leave out the invalid row.
        for (size_t i = 0; i + 1 < std::size(kRows); ++i) {
            const Row& row = kRows[i];
            const uint32_t op = row.match >> 26;
            if ((op >= 0x10 && op <= 0x13) && ((row.match >> 21) & 31) >= 16 && (row.mask & 63) != 63) {
                // Generic coprocessor operation (c0/c1/c2): every function code of the CO space.
                for (uint32_t f = 0; f < 64; ++f) {
                    rows[160 + (op - 0x10) * 96 + 32 + f].push_back(static_cast<uint16_t>(i));
                }
                continue;
            }
            rows[bucket_of(row.match)].push_back(static_cast<uint16_t>(i));
        }
    }
};

// Built on the first call, so instructions can be decoded even while other static objects are
// being initialised; the language makes that first construction thread-safe.
const Buckets& buckets() {
    static const Buckets instance;
    return instance;
}

constexpr const char* kGprNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                       "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                       "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

} // namespace

const char* gpr_name(uint32_t reg) {
    return kGprNames[reg & 31];
}

// Bits fixed by the row win over `operand_bits`. The result is decoded afresh, so its id can
// differ from the one asked for: beq with all operand bits zero comes back as b.
Instruction example_word(InstrId id, uint32_t operand_bits) {
    const Row& row = kRows[static_cast<size_t>(id)];
    return Instruction(row.match | (operand_bits & ~row.mask), 0x80000000u);
}

std::string_view instr_name(InstrId id) {
    return kRows[static_cast<size_t>(id)].name;
}

// If no row in the bucket matches, id_ keeps its default, InstrId::invalid.
Instruction::Instruction(uint32_t word, uint32_t vram) : word_(word), vram_(vram) {
    for (uint16_t index : buckets().rows[bucket_of(word)]) {
        const Row& row = kRows[index];
        if ((word & row.mask) == row.match) {
            id_ = static_cast<InstrId>(index);
            return;
        }
    }
}

// The invalid row has no flags, so every property of an undecodable word is false.
static uint32_t flags_of(InstrId id) {
    return kRows[static_cast<size_t>(id)].flags;
}

bool Instruction::is_branch() const {
    return flags_of(id_) & Br;
}
bool Instruction::is_jump() const {
    return flags_of(id_) & Jmp;
}
bool Instruction::is_likely() const {
    return flags_of(id_) & Lk;
}
bool Instruction::is_link() const {
    return flags_of(id_) & Ln;
}
bool Instruction::modifies_rt() const {
    return flags_of(id_) & MRt;
}
bool Instruction::modifies_rd() const {
    return flags_of(id_) & MRd;
}

// The offset is sign-extended, then shifted as unsigned so that negative offsets simply wrap
// modulo 2^32. At 0x80001000 an offset of -1 gives 0x80001004 - 4, the branch itself.
uint32_t Instruction::branch_target() const {
    return vram_ + 4u + (static_cast<uint32_t>(simm16()) << 2);
}

uint32_t Instruction::jump_target() const {
    // The region is taken from the delay slot, which matters at a boundary: a jump at 0x8FFFFFFC
    // lands in region 0x90000000.
    const uint32_t region = vram_ == 0 ? 0x80000000u : ((vram_ + 4u) & 0xF0000000u);
    return region | ((word_ & 0x03FFFFFFu) << 2);
}

// Walks the row's operand letters and appends the text of each. Words that did not decode are
// printed as raw data.
std::string Instruction::disassemble(TargetStyle style) const {
    using text::append_dec;
    using text::append_hex;
    std::string out;
    out.reserve(32);
    if (id_ == InstrId::invalid) {
        out += ".word 0x";
        append_hex(out, word_);
        return out;
    }
    const Row& row = kRows[static_cast<size_t>(id_)];
    out += row.name;
    // The label form has to stay identical to branch_label(), which names the same places.
    auto target = [&](uint32_t address) {
        if (style == TargetStyle::Label) {
            out += "L_";
            append_hex(out, address, 8, true);
        } else {
            out += "0x";
            append_hex(out, address);
        }
    };
    auto hex = [&](uint64_t v) {
        out += "0x";
        append_hex(out, v);
    };
    // Operands are comma-separated letters; a letter that renders nothing (a zero code) is left out.
    bool first = true;
    for (const char* p = row.operands; *p != '\0'; ++p) {
        if (*p == ',') {
            continue;
        }
        // The separator is written before it is known whether the operand prints anything. `mark`
        // is the length to return to if it does not, and `first` changes only after real output,
        // so the first visible operand gets the space and later ones a comma.
        const size_t mark = out.size();
        out += first ? ' ' : ',';
        const size_t start = out.size();
        switch (*p) {
        case 'd':
            out += kGprNames[rd()];
            break;
        case 's':
            out += kGprNames[rs()];
            break;
        case 't':
            out += kGprNames[rt()];
            break;
        case 'z':
            out += "zero";
            break;
        case 'D':
            out += "$f", append_dec(out, fd());
            break;
        case 'S':
            out += "$f", append_dec(out, fs());
            break;
        case 'T':
            out += "$f", append_dec(out, ft());
            break;
        case '<':
            hex(sa());
            break;
        case 'i':
            append_dec(out, simm16());
            break;
        case 'u':
            hex(imm16());
            break;
        case 'o':
            append_dec(out, simm16());
            out += '(';
            out += kGprNames[rs()];
            out += ')';
            break;
        case 'p':
            target(branch_target());
            break;
        case 'a':
            // jal shows a full-width address even in Label style; other instructions using this
            // letter follow the style.
            if (id_ == InstrId::jal && style == TargetStyle::Label) {
                out += "0x";
                append_hex(out, jump_target(), 8, true);
            } else {
                target(jump_target());
            }
            break;
        case 'A':
            // Targets are multiples of 4, so bit 0 is free to be set: 0x80001000 prints as
            // 0x80001001, whatever the style.
            hex(jump_target() | 1u);
            break;
        case 'G':
            out += '$', append_dec(out, rd());
            break;
        case 'E':
            out += '$', append_dec(out, rt());
            break;
        case 'C':
            // Only control registers 0 and 31 have names here; the others print as numbers.
            if (rd() == 0) {
                out += "c1_fir";
            } else if (rd() == 31) {
                out += "c1_fcsr";
            } else {
                out += '$', append_dec(out, rd());
            }
            break;
        case 'k':
            hex(rt());
            break;
        case 'g':
            hex(word_ & 0x01FFFFFFu);
            break;
        case 'Y':
            if (((word_ >> 6) & 0xFFFFFu) != 0) {
                hex((word_ >> 6) & 0xFFFFFu);
            }
            break;
        case 'q':
            if (((word_ >> 6) & 0x3FFu) != 0) {
                hex((word_ >> 6) & 0x3FFu);
            }
            break;
        // Two 10-bit codes. The first is printed even when zero if the second is not, since a lone
        // value would read as the first: codes 0 and 5 give two operands, codes 5 and 0 just one.
        case 'B': {
            const uint32_t code1 = (word_ >> 16) & 0x3FF;
            const uint32_t code2 = (word_ >> 6) & 0x3FF;
            if (code1 != 0 || code2 != 0) {
                hex(code1);
            }
            if (code2 != 0) {
                out += ',';
                hex(code2);
            }
            break;
        }
        case 'J':
            // ra is the implied link register and is omitted: rs 25 prints t9 alone, while rd 2
            // with rs 25 prints v0,t9.
            if (rd() != 31) {
                out += kGprNames[rd()];
                out += ',';
            }
            out += kGprNames[rs()];
            break;
        // Any other character is copied as it stands and counts as an operand of its own, with a
        // separator.
        default:
            out += *p;
            break;
        }
        if (out.size() == start) {
            out.resize(mark); // nothing rendered: drop the separator too
        } else {
            first = false;
        }
    }
    return out;
}

} // namespace Recompiler
