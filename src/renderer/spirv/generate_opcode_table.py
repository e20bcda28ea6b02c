#!/usr/bin/env python3
"""Writes the specializer's opcode table (name, result id, result type) from the SPIR-V core grammar."""
import json
import sys

grammar_path, out_path = sys.argv[1], sys.argv[2]
with open(grammar_path) as f:
    grammar = json.load(f)

entries = {}
for inst in grammar["instructions"]:
    opcode = inst["opcode"]
    if opcode in entries:  # aliases repeat an opcode; the first spelling names it
        continue
    kinds = [operand["kind"] for operand in inst.get("operands", [])]
    entries[opcode] = (inst["opname"], "IdResult" in kinds, "IdResultType" in kinds)

with open(out_path, "w") as out:
    out.write("// Generated from the SPIR-V core grammar; do not edit.\n")
    for opcode in sorted(entries):
        name, result, result_type = entries[opcode]
        out.write('{%d, "%s", %s, %s},\n' % (opcode, name, "true" if result else "false",
                                           "true" if result_type else "false"))
