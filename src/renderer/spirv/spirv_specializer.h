// Room spirv/ owns the SPIR-V specializer.
// It includes no other room of src/renderer.
//
// SPIR-V specializer: derives many specialised shader modules from one large base module without a compiler.
//
// A base module is parsed once into a `Shader`: the instruction list, a map from result id to instruction,
// the SpecId map, a dependency graph between instructions (an edge A -> B means B is evaluated after A) and
// an evaluation order that follows every edge. `specialize` then copies the module's words, writes new values
// into its specialisation constants and, when asked to optimise, folds 32-bit integer and boolean results
// that have become constant, turns branches and switches on them into unconditional ones and erases the
// blocks and values that are left unreachable. Erased instructions are overwritten with 0xFFFFFFFF in place
// and one compaction pass removes them at the end, so no word moves while pruning.
//
// Modules may come from anywhere: every word count, id, SpecId and literal is checked against the module's
// size before it is used, and the id bound and SpecIds are capped by that size so a damaged header cannot
// reserve gigabytes. Every failure writes one line to the standard error stream and returns false.
//
// A parsed `Shader` is read only: any number of threads may specialise it at once. Each thread keeps its own
// scratch (counts, states, work lists) and reuses it, so after its first calls a thread allocates nothing
// unless it meets a larger module. A `Shader` must not be parsed again while a specialisation of it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spirv_specializer {

inline constexpr uint32_t None = 0xFFFFFFFFu;

struct Instruction {
    uint32_t wordIndex = 0;
    uint32_t firstEdge = None;
};

struct Edge {
    uint32_t instruction = None;
    uint32_t next = None;
};

struct SpecIdTarget {
    uint32_t constantInstruction = None;
    uint32_t decorationInstruction = None;
};

// Where an instruction's id operands lie; see `operandLayout`.
struct OperandLayout {
    uint32_t firstWord = 0;
    int32_t idCount = 0; // -1: every operand up to the end of the instruction
    uint32_t step = 1;
    int32_t literalIndex = -1; // position among the operands of one non-id literal, -1 for none
    bool literalIsString = false;
};

struct Shader {
    const uint32_t* words = nullptr; // not owned: the caller's buffer outlives the Shader
    uint64_t wordCount = 0;
    std::vector<Instruction> instructions;
    std::vector<uint32_t> inDegrees;
    std::vector<uint32_t> outDegrees;
    std::vector<uint32_t> order;
    std::vector<uint32_t> resultInstructions;
    std::vector<SpecIdTarget> specIdTargets;
    std::vector<uint32_t> decorationInstructions;
    std::vector<uint32_t> phiInstructions;
    std::vector<Edge> edges;
    uint32_t switchSelectorId = None;
};

// Parses a module into `shader` (reset first). False after one message on stderr; the Shader must then not
// be specialised.
bool parse(Shader& shader, const void* data, size_t byteSize);

// The three steps of `parse`, in order.
bool parseWords(Shader& shader, const void* data, size_t byteSize);
bool buildGraph(Shader& shader);
bool sortGraph(Shader& shader);

void opcodeResultFlags(uint32_t opcode, bool& hasResult, bool& hasResultType);
bool operandLayout(uint32_t opcode, OperandLayout& layout);
const char* opcodeName(uint32_t opcode);

// One specialisation constant to set: literal words of the new value, lower-order word first.
struct SpecConstant {
    uint32_t specId = 0;
    std::vector<uint32_t> values;
};

struct ResultState {
    enum : uint32_t { Unsolved = 0, Constant = 1, NotConstant = 2 };
    uint32_t state = Unsolved;
    uint32_t value = 0;
};

// The working state of one running specialisation, shared with the pruning operations.
struct SpecializationContext {
    const Shader& shader;
    std::vector<uint32_t>& inDegrees;  // reference counts of labels
    std::vector<uint32_t>& outDegrees; // use counts of results
    std::vector<ResultState>& states;
    uint32_t* output; // the module being specialised, same word positions as `shader`
};

// Writes the specialised module into `output` (words in host order). False after one message on stderr;
// `output` is then unusable. `shader` must have been parsed successfully and is never modified.
bool specialize(const Shader& shader, const SpecConstant* constants, uint32_t count,
                std::vector<uint8_t>& output, bool optimize);

// Every id on the list has lost one use: erases what is left without uses, transitively. Empties the list.
void removeUnusedResults(SpecializationContext& context, std::vector<uint32_t>& ids);
// One branch or merge reference to the label is gone: erases its block once none is left, transitively.
void dropLabelReference(uint32_t labelId, SpecializationContext& context);
// Keeps only the OpPhi pairs whose parent block still branches to the OpPhi's block.
bool prunePhi(uint32_t phiInstruction, SpecializationContext& context);

} // namespace spirv_specializer
