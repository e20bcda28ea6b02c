// Parsing a module into its instruction list, result map, SpecId map, dependency graph and evaluation order.
#include "renderer/spirv/spirv_internal.h"

#include <algorithm>
#include <cstdio>

namespace spirv_specializer {

namespace {

// Turns a module's words into a dependency graph and an evaluation order that specialisation can
// reuse for many sets of constants. The work is three passes that must run in order: parseWords
// checks the header and records where instructions and results are, buildGraph links definitions
// to users and branches to labels, and sortGraph counts the links and orders the instructions by
// depth. The first pass to fail ends the parse and leaves the shader partly filled. The shader
// points into the caller's buffer instead of copying it, so that buffer must live as long as the
// shader is used.
constexpr uint32_t Magic = 0x07230203u;
// The version word holds the major number in its third byte and the minor in its second, so this
// is 1.6.
constexpr uint32_t MaxVersion = 0x00010600u;
constexpr uint32_t HeaderWords = 5;

// Pushes the edge at the head of a list threaded through shader.edges by index, which stays valid
// when the vector grows. Repeated edges are kept: an add that uses one id twice makes two, so the
// degrees count uses rather than users.
void addEdge(Shader& shader, uint32_t from, uint32_t to) {
    Instruction& start = shader.instructions[from];
    shader.edges.push_back(Edge{to, start.firstEdge});
    start.firstEdge = uint32_t(shader.edges.size() - 1);
}

// The fewest words an instruction needs before any fixed word of it is read.
uint32_t minimumWordCount(uint32_t opcode, bool hasResult, bool hasResultType) {
    // One word for the opcode, plus one each for the result id and its type.
    uint32_t least = 1 + (hasResult ? 1 : 0) + (hasResultType ? 1 : 0);
    switch (opcode) {
    case Op::Constant:
    case Op::SpecConstant:
    case Op::LoopMerge:
    case Op::BranchConditional:
        // Later code reads words up to number 3 of some of these without checking again, such as
        // both labels of a conditional branch.
        return std::max(least, 4u);
    case Op::Decorate:
    case Op::MemberDecorate:
    case Op::SelectionMerge:
    case Op::Switch:
        return std::max(least, 3u);
    case Op::Branch:
    case Op::ReturnValue:
        return std::max(least, 2u);
    case 21: // OpTypeInt: width at word 2
        // isInt32Type reads the width without a length check and relies on this minimum.
        return 4;
    default:
        break;
    }
    OperandLayout layout;
    // An OpVariable's initializer is optional.
    if (opcode != 59 && operandLayout(opcode, layout) && layout.idCount > 0 && layout.literalIndex < 0) {
        // For OpIAdd the ids start at word 3 and there are two, so the least is 3 + 2 * 1 = 5
        // words. Layouts that run to the end or contain a literal keep the smaller minimum.
        least = std::max(least, layout.firstWord + uint32_t(layout.idCount) * layout.step);
    }
    return least;
}

bool invalidId(const char* what, uint32_t id) {
    fprintf(stderr, "SPIR-V Parsing error. Invalid %s ID: %u.\n", what, id);
    return false;
}

bool undefinedResult(uint32_t id) {
    fprintf(stderr, "SPIR-V Parsing error. Result %u is not valid.\n", id);
    return false;
}

} // namespace

// Clears what an earlier parse left, so one Shader object can be used again for another module.
bool parse(Shader& shader, const void* data, size_t byteSize) {
    shader.words = nullptr;
    shader.wordCount = 0;
    shader.instructions.clear();
    shader.inDegrees.clear();
    shader.outDegrees.clear();
    shader.order.clear();
    shader.resultInstructions.clear();
    shader.specIdTargets.clear();
    shader.decorationInstructions.clear();
    shader.phiInstructions.clear();
    shader.edges.clear();
    shader.switchSelectorId = None;
    return parseWords(shader, data, byteSize) && buildGraph(shader) && sortGraph(shader);
}

bool parseWords(Shader& shader, const void* data, size_t byteSize) {
    shader.words = static_cast<const uint32_t*>(data);
    // Bytes after the last whole word are ignored: 23 bytes count as 5 words.
    shader.wordCount = byteSize / 4;
    if (byteSize < HeaderWords * 4) {
        fprintf(stderr, "Not enough words in SPIR-V.\n");
        return false;
    }
    const uint32_t* words = shader.words;
    // The word is compared in the machine's own byte order, so a module stored in the opposite
    // order is refused here.
    if (words[0] != Magic) {
        fprintf(stderr, "Invalid SPIR-V Magic Number on header.\n");
        return false;
    }
    if (words[1] > MaxVersion) {
        fprintf(stderr, "SPIR-V Version is too new for the library. Max version for the library is 0x%X.\n",
                MaxVersion);
        return false;
    }
    // Every id is defined by an instruction of at least two words, so a bound beyond the word count comes
    // from a damaged header; refusing it keeps the reservations below proportional to the input.
    uint32_t bound = words[3];
    if (bound > shader.wordCount) {
        fprintf(stderr, "SPIR-V Parsing error. Id bound %u is too large for a module of %llu words.\n", bound,
                static_cast<unsigned long long>(shader.wordCount));
        return false;
    }
    shader.instructions.reserve(bound);
    shader.edges.reserve(bound);
    shader.resultInstructions.assign(bound, None);
    shader.resultInstructions.shrink_to_fit();

    // Kept in 64 bits so that adding a word count cannot wrap before it is compared with the
    // module size.
    uint64_t w = HeaderWords;
    while (w < shader.wordCount) {
        uint32_t op = opcodeOf(words[w]);
        uint32_t wc = wordCountOf(words[w]);
        bool hasResult = false;
        bool hasType = false;
        opcodeResultFlags(op, hasResult, hasType);
        // A count of zero would never advance the loop, and one past the end would let later
        // passes read outside the buffer.
        if (wc == 0 || w + wc > shader.wordCount || wc < minimumWordCount(op, hasResult, hasType)) {
            fprintf(stderr, "SPIR-V Parsing error. Invalid word count %u at word %llu.\n", wc,
                    static_cast<unsigned long long>(w));
            return false;
        }
        uint32_t index = uint32_t(shader.instructions.size());
        if (hasResult) {
            uint32_t id = words[w + 1 + (hasType ? 1 : 0)];
            if (id >= bound) {
                return invalidId("Result", id);
            }
            shader.resultInstructions[id] = index;
        }
        if (op == Op::Decorate || op == Op::MemberDecorate) {
            shader.decorationInstructions.push_back(index);
        } else if (op == Op::Phi) {
            shader.phiInstructions.push_back(index);
        }
        // Indices follow module order, which the block scans in specialisation depend on: a block
        // runs from its label to the next terminator.
        shader.instructions.push_back(Instruction{uint32_t(w), None});
        w += wc;
    }
    return true;
}

// Runs after all results are recorded, because operands and labels may name ids defined further
// on. A definition points to its user, while a control instruction points to the labels it names.
// A result's out-degree therefore counts its uses, and a label's in-degree counts the references
// that keep its block alive.
bool buildGraph(Shader& shader) {
    const uint32_t* words = shader.words;
    const uint32_t bound = uint32_t(shader.resultInstructions.size());
    bool hasSwitch = false;
    auto defined = [&](uint32_t id) { return shader.resultInstructions[id] != None; };

    for (uint32_t i = 0; i < shader.instructions.size(); ++i) {
        const uint32_t* inst = words + shader.instructions[i].wordIndex;
        uint32_t op = opcodeOf(inst[0]);
        uint32_t wc = wordCountOf(inst[0]);
        // Refused before its operands are read: without a known layout its uses would be missing
        // from the graph, and a result it needs could be erased as unused.
        if (!opcodeSupported(op)) {
            fprintf(stderr, "%s is not supported yet.\n", opcodeName(op));
            return false;
        }
        bool hasResult = false;
        bool hasType = false;
        opcodeResultFlags(op, hasResult, hasType);
        if (hasType) {
            uint32_t t = inst[1];
            if (t >= bound) {
                return invalidId("Type", t);
            }
            if (!defined(t)) {
                return undefinedResult(t);
            }
            uint32_t typeInstruction = shader.resultInstructions[t];
            addEdge(shader, typeInstruction, i);
            // The first integer constant in module order is kept as a stand-by selector.
            // resolveSwitch puts it into a switch reduced to its default label, where its value no
            // longer matters.
            if (op == Op::Constant && shader.switchSelectorId == None &&
                opcodeOf(words[shader.instructions[typeInstruction].wordIndex]) == Op::TypeInt) {
                shader.switchSelectorId = inst[2];
            }
        }

        bool ok = true;
        uint32_t failedId = 0;
        bool failedRange = false;
        forEachOperand(inst, [&](uint32_t x) {
            // The callback cannot stop the walk, so after a failure the remaining calls return at
            // once and the first bad id is the one reported.
            if (!ok) {
                return;
            }
            // The range test must come first, since defined() indexes the table directly.
            if (x >= bound || !defined(x)) {
                ok = false;
                failedId = x;
                failedRange = x >= bound;
                return;
            }
            addEdge(shader, shader.resultInstructions[x], i);
        });
        if (!ok) {
            return failedRange ? invalidId("Operand", failedId) : undefinedResult(failedId);
        }

        // Parent labels are skipped by the operand layout. These edges place the phi after its
        // parents' labels, and so after the branches that name those labels, which are then
        // decided before the phi is pruned.
        if (op == Op::Phi) {
            for (uint32_t p = 4; p < wc; p += 2) {
                uint32_t parent = inst[p];
                if (parent >= bound || !defined(parent)) {
                    return invalidId("Parent", parent);
                }
                addEdge(shader, shader.resultInstructions[parent], i);
            }
        }
        forEachNamedLabel(shader, inst, [&](uint32_t label) {
            if (!ok) {
                return;
            }
            if (label >= bound || !defined(label)) {
                ok = false;
                failedId = label;
                return;
            }
            addEdge(shader, i, shader.resultInstructions[label]);
        });
        if (!ok) {
            return invalidId("Operand", failedId);
        }
        if (op == Op::Switch) {
            hasSwitch = true;
        }
        // Word 2 is covered by the minimum length for decorations, but the SpecId in word 3 needs
        // its own check.
        if (op == Op::Decorate && inst[2] == DecorationSpecId) {
            if (wc < 4) {
                fprintf(stderr, "SPIR-V Parsing error. Invalid word count %u at word %u.\n", wc,
                        shader.instructions[i].wordIndex);
                return false;
            }
            uint32_t specId = inst[3];
            // SpecIds index a table; one beyond the module's size can only come from damage.
            if (specId >= shader.wordCount) {
                fprintf(stderr, "SPIR-V Parsing error. SpecId %u is too large for a module of %llu words.\n",
                        specId, static_cast<unsigned long long>(shader.wordCount));
                return false;
            }
            // The table grows to the largest SpecId seen: a first SpecId of 7 makes 8 entries,
            // with the unused ones left at their default.
            if (shader.specIdTargets.size() <= specId) {
                shader.specIdTargets.resize(size_t(specId) + 1);
            }
            // The target id in word 1 was already checked as an operand above, so it can index the
            // table here.
            shader.specIdTargets[specId] = SpecIdTarget{shader.resultInstructions[inst[1]], i};
        }
    }
    if (hasSwitch && shader.switchSelectorId == None) {
        fprintf(stderr, "Unable to find an OpConstantInt to use as replacement for switches. Adding this "
                        "instruction automatically is not supported yet.\n");
        return false;
    }
    return true;
}

// Fills the degree counts that specialize copies as its starting use counts, then orders the
// instructions so that each comes after those with an edge to it.
bool sortGraph(Shader& shader) {
    const uint32_t count = uint32_t(shader.instructions.size());
    shader.inDegrees.assign(count, 0);
    shader.outDegrees.assign(count, 0);
    for (uint32_t a = 0; a < count; ++a) {
        for (uint32_t e = shader.instructions[a].firstEdge; e != None; e = shader.edges[e].next) {
            shader.inDegrees[shader.edges[e].instruction]++;
            shader.outDegrees[a]++;
        }
    }

    // The sort counts this copy down, leaving shader.inDegrees intact for specialisation.
    std::vector<uint32_t> remaining(shader.inDegrees);
    std::vector<uint32_t> stack;
    std::vector<uint32_t> provisional;
    provisional.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (remaining[i] == 0) {
            stack.push_back(i);
        }
    }
    while (!stack.empty()) {
        uint32_t a = stack.back();
        stack.pop_back();
        provisional.push_back(a);
        for (uint32_t e = shader.instructions[a].firstEdge; e != None; e = shader.edges[e].next) {
            uint32_t b = shader.edges[e].instruction;
            if (--remaining[b] == 0) {
                stack.push_back(b);
            }
        }
    }
    // Instructions on a cycle never reach a count of zero. A phi that receives a value computed
    // from itself in a loop makes such a cycle.
    if (provisional.size() < count) {
        fprintf(stderr, "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph "
                        "(possibly from loop operations).\n");
        return false;
    }

    // Longest chain of edges ending at each instruction, then a stable bucket sort by that level.
    std::vector<uint32_t>& levels = remaining;
    // The provisional order guarantees that levels[a] is final when a is visited. A type, a
    // constant of that type and an add of that constant get levels 0, 1 and 2.
    levels.assign(count, 0);
    uint32_t maxLevel = 0;
    for (uint32_t a : provisional) {
        for (uint32_t e = shader.instructions[a].firstEdge; e != None; e = shader.edges[e].next) {
            uint32_t b = shader.edges[e].instruction;
            levels[b] = std::max(levels[b], levels[a] + 1);
            maxLevel = std::max(maxLevel, levels[b]);
        }
    }
    // Counts are stored one slot higher, so after the running sum starts[l] is the number of
    // instructions below level l. Levels 0, 1, 0, 1, 2 give starts 0, 2, 4, 5 and the order 0, 2,
    // 1, 3, 4.
    std::vector<uint32_t> starts(size_t(maxLevel) + 2, 0);
    for (uint32_t i = 0; i < count; ++i) {
        starts[levels[i] + 1]++;
    }
    for (size_t l = 1; l < starts.size(); ++l) {
        starts[l] += starts[l - 1];
    }
    shader.order.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Advancing the start after each placement keeps module order within a level.
        shader.order[starts[levels[i]]++] = i;
    }
    return true;
}

} // namespace spirv_specializer
