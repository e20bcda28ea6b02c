// Specialisation: new values for the specialisation constants, folding of 32-bit integer and boolean
// results, branch and switch resolution, and the in-place erasure of what becomes unreachable.
#include "renderer/spirv/spirv_internal.h"

#include <algorithm>
#include <cstdio>

namespace spirv_specializer {

namespace {

// Scratch each thread keeps between calls: after its first specialisations nothing is allocated.
struct ThreadScratch {
    // Working copies of the parsed degrees. They are counted down as references disappear, while
    // the shader's own counts stay fit for the next call.
    std::vector<uint32_t> inDegrees;
    std::vector<uint32_t> outDegrees;
    // Indexed by result id, unlike the two degree vectors, which are indexed by instruction.
    std::vector<ResultState> states;
    std::vector<uint32_t> ids;
    // Labels that have lost a reference and operands of erased instructions are gathered side by
    // side in dropLabelReference, so they need separate lists.
    std::vector<uint32_t> labels;
    std::vector<uint32_t> deadValues;
    std::vector<uint32_t> droppedValues;
};

// The lists are shared by all functions on the thread. A caller must finish with one before
// calling something that clears it; resolveBranch, for example, fills ids only after its label
// drops are done.
ThreadScratch& scratch() {
    thread_local ThreadScratch s;
    return s;
}

// The first word is enough to tell: read as an instruction it would have opcode 0xFFFF, which
// buildGraph refuses, so no live instruction can start with it.
bool erased(const SpecializationContext& context, uint32_t instruction) {
    return context.output[context.shader.instructions[instruction].wordIndex] == Erased;
}

// The instruction must still be live. An erased first word would be read as a length of 65535 and
// the fill would run far beyond it. Words are overwritten rather than removed so that the parsed
// word indices stay valid.
void erase(SpecializationContext& context, uint32_t instruction) {
    uint32_t* inst = context.output + context.shader.instructions[instruction].wordIndex;
    uint32_t wc = wordCountOf(inst[0]);
    std::fill(inst, inst + wc, Erased);
}

// Gives None both for an id outside the table and for one that nothing defines.
uint32_t definingInstruction(const SpecializationContext& context, uint32_t id) {
    return id < context.shader.resultInstructions.size() ? context.shader.resultInstructions[id] : None;
}

} // namespace

// Each entry in ids stands for one lost use, so an id used twice by an erased instruction must
// appear twice. The list is consumed. Result types are not operands here, so their counts are not
// lowered.
void removeUnusedResults(SpecializationContext& context, std::vector<uint32_t>& ids) {
    while (!ids.empty()) {
        uint32_t id = ids.back();
        ids.pop_back();
        uint32_t i = definingInstruction(context, id);
        if (i == None || erased(context, i)) {
            continue;
        }
        // The result survives while uses remain. A count that is already zero is not lowered
        // further, and the instruction is erased.
        if (context.outDegrees[i] > 0 && --context.outDegrees[i] > 0) {
            continue;
        }
        const uint32_t* inst = context.output + context.shader.instructions[i].wordIndex;
        // Operands are collected before the erase, which overwrites the words they are read from.
        forEachOperand(inst, [&](uint32_t operand) { ids.push_back(operand); });
        erase(context, i);
    }
}

// Takes one reference away from a label. When the last one goes, the whole block is erased and the
// labels it names lose a reference in turn, so a chain of blocks falls without recursion. Values
// used by the erased code are released at the end.
void dropLabelReference(uint32_t labelId, SpecializationContext& context) {
    ThreadScratch& s = scratch();
    s.labels.clear();
    s.deadValues.clear();
    s.labels.push_back(labelId);
    const uint32_t count = uint32_t(context.shader.instructions.size());
    while (!s.labels.empty()) {
        uint32_t label = s.labels.back();
        s.labels.pop_back();
        uint32_t i = definingInstruction(context, label);
        // A label already at zero is skipped, which keeps the unsigned count from wrapping.
        if (i == None || context.inDegrees[i] == 0) {
            continue;
        }
        if (--context.inDegrees[i] > 0) {
            continue;
        }
        for (uint32_t j = i; j < count; ++j) {
            if (erased(context, j)) {
                continue;
            }
            const uint32_t* inst = context.output + context.shader.instructions[j].wordIndex;
            // The opcode is saved because the terminator test below comes after the erase.
            uint32_t op = opcodeOf(inst[0]);
            forEachNamedLabel(context.shader, inst, [&](uint32_t named) { s.labels.push_back(named); });
            forEachOperand(inst, [&](uint32_t operand) { s.deadValues.push_back(operand); });
            erase(context, j);
            if (isTerminator(op)) {
                break;
            }
        }
    }
    removeUnusedResults(context, s.deadValues);
}

// Drops the pairs whose parent block is gone or no longer branches to the phi's block, and closes
// the gaps in place. It can run again on a phi that was already pruned.
bool prunePhi(uint32_t phiInstruction, SpecializationContext& context) {
    const Shader& shader = context.shader;
    uint32_t block = None;
    // The nearest label above the phi belongs to the block that contains it.
    for (uint32_t j = phiInstruction; j-- > 1;) {
        const uint32_t* inst = context.output + shader.instructions[j].wordIndex;
        if (opcodeOf(inst[0]) == Op::Label) {
            block = inst[1];
            break;
        }
    }
    if (block == None) {
        fprintf(stderr, "Unable to find a label before OpPhi.\n");
        return false;
    }

    ThreadScratch& s = scratch();
    s.droppedValues.clear();
    uint32_t* phi = context.output + shader.instructions[phiInstruction].wordIndex;
    const uint32_t wc = wordCountOf(phi[0]);
    // Pairs start after the opcode, type and result words. The write position never passes the
    // read position, so no unread pair is overwritten.
    uint32_t kept = 3;
    const uint32_t count = uint32_t(shader.instructions.size());
    for (uint32_t l = 3; l + 1 < wc; l += 2) {
        uint32_t value = phi[l];
        uint32_t parent = phi[l + 1];
        bool keep = false;
        uint32_t q = definingInstruction(context, parent);
        if (q != None && !erased(context, q)) {
            for (uint32_t j = q; j < count; ++j) {
                const uint32_t* inst = context.output + shader.instructions[j].wordIndex;
                uint32_t op = opcodeOf(inst[0]);
                // Merge instructions are not terminators, so a parent that names the block only as
                // its merge target does not keep the pair.
                if (inst[0] == Erased || !isTerminator(op)) {
                    continue;
                }
                forEachNamedLabel(shader, inst, [&](uint32_t target) { keep = keep || target == block; });
                break;
            }
        }
        if (keep) {
            phi[kept] = value;
            phi[kept + 1] = parent;
            kept += 2;
        } else {
            s.droppedValues.push_back(value);
        }
    }
    // A phi of 7 words that keeps one pair becomes 5 words long, and words 5 and 6 are marked
    // erased.
    phi[0] = (kept << 16) | Op::Phi;
    std::fill(phi + kept, phi + std::max(wc, kept), Erased);
    removeUnusedResults(context, s.droppedValues);
    return true;
}

namespace {

bool isInt32Type(const Shader& shader, uint32_t typeId) {
    uint32_t def = typeId < shader.resultInstructions.size() ? shader.resultInstructions[typeId] : None;
    if (def == None) {
        return false;
    }
    const uint32_t* type = shader.words + shader.instructions[def].wordIndex;
    return opcodeOf(type[0]) == Op::TypeInt && type[2] == 32;
}

// Folds one instruction whose operands are all constant. Division by zero and the one signed quotient that
// overflows have no value here: they stay for the device to compute.
ResultState evaluate(const Shader& shader, const uint32_t* inst, const std::vector<ResultState>& states) {
    const ResultState notConstant{ResultState::NotConstant, 0};
    auto constant = [](uint32_t v) { return ResultState{ResultState::Constant, v}; };
    // Booleans are held as 1 and 0 so that they share the value field with integers.
    auto condition = [&](bool v) { return constant(v ? 1u : 0u); };
    uint32_t op = opcodeOf(inst[0]);
    uint32_t wc = wordCountOf(inst[0]);
    // Words 3 and 4 are operand ids only for the opcodes folded below; for any other they may be literals.
    auto value = [&](uint32_t word) {
        return word < wc && inst[word] < states.size() ? states[inst[word]].value : 0u;
    };
    const uint32_t a = value(3);
    const uint32_t b = value(4);
    const int32_t sa = int32_t(a);
    const int32_t sb = int32_t(b);
    switch (op) {
    case Op::ConstantTrue:
        return constant(1);
    case Op::ConstantFalse:
        return constant(0);
    case Op::Constant:
        // Floats and integers of other widths are left unfolded, and so is whatever is computed
        // from them.
        return wc == 4 && isInt32Type(shader, inst[1]) ? constant(inst[3]) : notConstant;
    case Op::Bitcast:
        return constant(a);
    case Op::IAdd:
        // Unsigned arithmetic gives the same low 32 bits for signed and unsigned operands and
        // wraps without undefined behaviour: 0xFFFFFFFF + 1 is 0.
        return constant(a + b);
    case Op::ISub:
        return constant(a - b);
    case Op::IMul:
        return constant(a * b);
    case Op::UDiv:
        return b == 0 ? notConstant : constant(a / b);
    case Op::SDiv:
        if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)) {
            return notConstant;
        }
        // The quotient is cut toward zero, so -7 / 2 gives -3, stored as 0xFFFFFFFD.
        return constant(uint32_t(sa / sb));
    case Op::LogicalEqual:
        return condition((a != 0) == (b != 0));
    case Op::LogicalNotEqual:
        return condition((a != 0) != (b != 0));
    case Op::LogicalOr:
        return condition(a != 0 || b != 0);
    case Op::LogicalAnd:
        return condition(a != 0 && b != 0);
    case Op::LogicalNot:
        return condition(a == 0);
    case Op::Select:
        // Word 4 is the value for true and word 5 the one for false. resolve has already found all
        // three operands constant.
        return states[inst[a != 0 ? 4 : 5]];
    case Op::IEqual:
        return condition(a == b);
    case Op::INotEqual:
        return condition(a != b);
    case Op::UGreaterThan:
        return condition(a > b);
    case Op::UGreaterThanEqual:
        return condition(a >= b);
    case Op::ULessThan:
        return condition(a < b);
    case Op::ULessThanEqual:
        return condition(a <= b);
    case Op::SGreaterThan:
        return condition(sa > sb);
    case Op::SGreaterThanEqual:
        return condition(sa >= sb);
    case Op::SLessThan:
        return condition(sa < sb);
    case Op::SLessThanEqual:
        return condition(sa <= sb);
    case Op::ShiftRightLogical:
        // Shifting a 32-bit value by 32 or more is undefined in C++, so the amount is masked: 33
        // shifts by 1.
        return constant(a >> (b & 31));
    case Op::ShiftRightArithmetic:
        return constant(uint32_t(sa >> (b & 31)));
    case Op::ShiftLeftLogical:
        return constant(a << (b & 31));
    case Op::BitwiseOr:
        return constant(a | b);
    case Op::BitwiseXor:
        return constant(a ^ b);
    case Op::BitwiseAnd:
        return constant(a & b);
    case Op::Not:
        return constant(~a);
    case Op::Phi:
        // Five words means that pruning left a single pair, so the phi is just that value. With
        // more pairs it stays unfolded, even when their values are equal.
        if (wc == 5 && states[inst[3]].state == ResultState::Constant) {
            return states[inst[3]];
        }
        return notConstant;
    default:
        return notConstant;
    }
}

// Turns each given specialisation constant into an ordinary one of the same length. Constants not
// given stay as they are and are treated as not constant, so branches on them remain. A SpecId may
// be given once: a second time the instruction is no longer an OpSpecConstant and the call fails.
bool patchConstants(const Shader& shader, const SpecConstant* constants, uint32_t count, uint32_t* out) {
    for (uint32_t c = 0; c < count; ++c) {
        const SpecConstant& constant = constants[c];
        // Values for SpecIds the module does not declare are ignored rather than treated as
        // errors.
        if (constant.specId >= shader.specIdTargets.size()) {
            continue;
        }
        const SpecIdTarget& target = shader.specIdTargets[constant.specId];
        if (target.constantInstruction == None) {
            continue;
        }
        uint32_t* inst = out + shader.instructions[target.constantInstruction].wordIndex;
        uint32_t op = opcodeOf(inst[0]);
        uint32_t wc = wordCountOf(inst[0]);
        if (op != Op::SpecConstant) {
            fprintf(stderr, "Optimization error. Can't patch opCode %u.\n", op);
            return false;
        }
        if (wc < 4) {
            fprintf(stderr, "Optimization error. Specialization constant has less words than expected.\n");
            return false;
        }
        // The literal fills the words after the opcode, type and result: a 32-bit constant of 4
        // words needs one value word, a 64-bit one of 5 words needs two.
        if (constant.values.size() != wc - 3) {
            fprintf(
                stderr,
                "Optimization error. Value count for specialization constant %u differs from the expected "
                "size.\n",
                constant.specId);
            return false;
        }
        inst[0] = (wc << 16) | Op::Constant;
        std::copy(constant.values.begin(), constant.values.end(), inst + 3);
        // A SpecId applies to specialisation constants, so its decoration must go once the
        // instruction is an ordinary constant.
        uint32_t* decoration = out + shader.instructions[target.decorationInstruction].wordIndex;
        std::fill(decoration, decoration + wordCountOf(decoration[0]), Erased);
    }
    return true;
}

// Replaces a conditional branch whose condition is known with a plain branch. The ids are read
// first because the rewrite covers their words. If both labels are the same, one of its two
// references remains and the block survives.
void resolveBranch(SpecializationContext& context, uint32_t i, uint32_t condition) {
    const uint32_t w = context.shader.instructions[i].wordIndex;
    uint32_t* out = context.output;
    uint32_t wc = wordCountOf(out[w]);
    uint32_t taken = condition != 0 ? out[w + 2] : out[w + 3];
    uint32_t other = condition != 0 ? out[w + 3] : out[w + 2];
    uint32_t conditionId = out[w + 1];
    dropLabelReference(other, context);
    uint32_t p = w;
    // Checking where the previous instruction starts makes sure the word at w - 3 is an opcode and
    // not the middle of a longer instruction.
    if (i > 0 && context.shader.instructions[i - 1].wordIndex == w - 3 &&
        out[w - 3] == ((3u << 16) | Op::SelectionMerge)) {
        dropLabelReference(out[w - 2], context);
        // A plain branch must not follow a selection merge, so the branch takes the merge's place.
        // With the merge at word 97 and a 4-word branch at 100, the new branch fills 97 and 98,
        // and 99 to 103 are erased.
        p = w - 3;
    }
    out[p] = (2u << 16) | Op::Branch;
    out[p + 1] = taken;
    std::fill(out + p + 2, out + w + wc, Erased);
    std::vector<uint32_t>& ids = scratch().ids;
    ids.clear();
    ids.push_back(conditionId);
    removeUnusedResults(context, ids);
}

// Reduces a switch with a known selector to a 3-word switch whose default is the chosen label. It
// remains a switch, so the merge instruction before it still has the kind of terminator it needs.
void resolveSwitch(SpecializationContext& context, uint32_t w, uint32_t selector) {
    const Shader& shader = context.shader;
    uint32_t* out = context.output;
    uint32_t wc = wordCountOf(out[w]);
    uint32_t selectorId = out[w + 1];
    uint32_t chosen = out[w + 2];
    bool matched = false;
    uint32_t literalWords = switchLiteralWords(shader, selectorId);
    for (uint32_t l = w + 3; l + literalWords < w + wc; l += literalWords + 1) {
        // A 64-bit literal stores its low word first, so it can equal the 32-bit selector only
        // when its high word is zero.
        bool equal = out[l] == selector && (literalWords == 1 || out[l + 1] == 0);
        uint32_t label = out[l + literalWords];
        if (equal) {
            chosen = label;
            matched = true;
        } else {
            // One reference is dropped per case, so a label shared with the chosen case or the
            // default keeps the others.
            dropLabelReference(label, context);
        }
    }
    // The old default loses its reference only when a case replaced it; otherwise it is the chosen
    // label.
    if (matched) {
        dropLabelReference(out[w + 2], context);
    }
    out[w] = (3u << 16) | Op::Switch;
    out[w + 1] = shader.switchSelectorId;
    out[w + 2] = chosen;
    std::fill(out + w + 3, out + w + wc, Erased);
    // The new use is counted before the old selector is released. If both are the same constant,
    // its count cannot reach zero in between.
    context.outDegrees[shader.resultInstructions[shader.switchSelectorId]]++;
    std::vector<uint32_t>& ids = scratch().ids;
    ids.clear();
    ids.push_back(selectorId);
    removeUnusedResults(context, ids);
}

// Walks the instructions with definitions before users, so folding and branch removal need a
// single pass. Each result gets a state, and a branch whose condition is constant is resolved on
// the spot, which may erase instructions that the walk then skips.
bool resolve(SpecializationContext& context) {
    const Shader& shader = context.shader;
    std::vector<ResultState>& states = context.states;
    for (uint32_t i : shader.order) {
        uint32_t w = shader.instructions[i].wordIndex;
        if (context.output[w] == Erased) {
            continue;
        }
        uint32_t op = opcodeOf(context.output[w]);
        bool hasResult = false;
        bool hasType = false;
        opcodeResultFlags(op, hasResult, hasType);
        if (hasResult) {
            // Pruning comes before folding: a phi left with one constant value can fold and decide
            // later branches. The word count is read afterwards because pruning changes it.
            if (op == Op::Phi && !prunePhi(i, context)) {
                return false;
            }
            const uint32_t* inst = context.output + w;
            uint32_t wc = wordCountOf(inst[0]);
            ResultState& result = states[inst[hasType ? 2 : 1]];
            bool notConstant = false;
            uint32_t unsolved = None;
            if (op == Op::Phi) {
                for (uint32_t v = 3; v < wc; v += 2) {
                    notConstant = notConstant || states[inst[v]].state == ResultState::NotConstant;
                }
            } else {
                // Instructions without operands, such as constants and labels, pass through here
                // untouched and go straight to evaluate.
                forEachOperand(inst, [&](uint32_t id) {
                    if (unsolved != None || notConstant) {
                        return;
                    }
                    if (states[id].state == ResultState::Unsolved) {
                        unsolved = id;
                    } else if (states[id].state == ResultState::NotConstant) {
                        notConstant = true;
                    }
                });
            }
            if (unsolved != None) {
                fprintf(stderr, "Error in resolution of the operations. Operand %u was not solved.\n",
                        unsolved);
                return false;
            }
            result = notConstant ? ResultState{ResultState::NotConstant, 0} : evaluate(shader, inst, states);
        } else if (op == Op::BranchConditional || op == Op::Switch) {
            // Word 1 holds the condition of a conditional branch and the selector of a switch
            // alike.
            const ResultState& condition = states[context.output[w + 1]];
            if (condition.state != ResultState::Constant) {
                continue;
            }
            if (op == Op::BranchConditional) {
                resolveBranch(context, i, condition.value);
            } else {
                resolveSwitch(context, w, condition.value);
            }
        }
    }
    // Runs after the walk, when it is settled which targets are gone; a decoration left behind
    // would name an id that nothing defines.
    for (uint32_t d : shader.decorationInstructions) {
        const uint32_t* inst = context.output + shader.instructions[d].wordIndex;
        if (inst[0] == Erased || inst[1] == Erased) {
            continue;
        }
        uint32_t target = definingInstruction(context, inst[1]);
        if (target != None && erased(context, target)) {
            erase(context, d);
        }
    }
    return true;
}

} // namespace

// Works on a copy of the parsed words, so the shader is not changed and can be specialised again.
// The steps are patching constants, resolving if optimize is set, pruning phis and closing the
// gaps. On failure, output holds a partly processed module that must not be used.
bool specialize(const Shader& shader, const SpecConstant* constants, uint32_t count,
                std::vector<uint8_t>& output, bool optimize) {
    ThreadScratch& s = scratch();
    s.inDegrees.assign(shader.inDegrees.begin(), shader.inDegrees.end());
    s.outDegrees.assign(shader.outDegrees.begin(), shader.outDegrees.end());
    s.states.assign(shader.resultInstructions.size(), ResultState{});
    output.resize(size_t(shader.wordCount) * 4);
    if (shader.wordCount > 0) {
        std::memcpy(output.data(), shader.words, output.size());
    }
    // This pointer holds until the final resize: the rewriting in between does not make the module
    // longer.
    uint32_t* out = reinterpret_cast<uint32_t*>(output.data());
    SpecializationContext context{shader, s.inDegrees, s.outDegrees, s.states, out};

    // Constants must be patched first, since evaluate folds OpConstant but not OpSpecConstant.
    if (!patchConstants(shader, constants, count, out)) {
        return false;
    }
    if (optimize && !resolve(context)) {
        return false;
    }
    // Phis are pruned again because the branch ending a parent block has no edge to the phi and
    // may have been resolved after the phi was visited.
    for (uint32_t p : shader.phiInstructions) {
        if (!erased(context, p) && !prunePhi(p, context)) {
            return false;
        }
    }

    // The five header words stay in place, so the id bound is unchanged even when results were
    // erased.
    size_t written = shader.wordCount == 0 ? 0 : 5;
    for (const Instruction& instruction : shader.instructions) {
        const uint32_t* inst = out + instruction.wordIndex;
        if (inst[0] == Erased) {
            continue;
        }
        uint32_t op = opcodeOf(inst[0]);
        // Names have no operand layout, so they are not erased with the result they name. Dropping
        // all of them when optimizing leaves none that refers to an erased id.
        if (optimize && (op == Op::Source || op == Op::Name || op == Op::MemberName)) {
            continue;
        }
        // The length is read before the move, which may overwrite the instruction's own first
        // word. Data only moves toward the front and the ranges can overlap, hence memmove.
        uint32_t wc = wordCountOf(inst[0]);
        std::memmove(out + written, inst, size_t(wc) * 4);
        written += wc;
    }
    output.resize(written * 4);
    return true;
}

} // namespace spirv_specializer
