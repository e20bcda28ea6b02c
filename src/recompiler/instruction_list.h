// The VR4300 instruction set as the decoder knows it: one row per instruction id.
//
// X(id, mnemonic, match, mask, operands, flags). A word decodes to the first row of its bucket whose
// (word & mask) == match, so special forms (nop, b, negu) come before the general row they refine.
// Masks require the reserved fields to be zero, as the architecture manual states them.
//
// Operand letters: d s t = GPR rd rs rt; D S T = FPR fd fs ft; < = sa; i = signed imm16;
// u = unsigned imm16 (hex); o = offset(base); p = branch target; a = jump target; A = jalx target;
// G = COP0/COP2 register $rd; C = FPU control register; E = coprocessor register $rt (lwc2 and the
// like); B = break codes; Y = syscall code; q = trap code; k = cache operation; g = coprocessor
// operation field; J = jalr operands.
//
// Flags: Br branch (target in imm16), Jmp jump (target in instr_index), Lk likely, Ln link,
// MRt writes rt, MRd writes rd.
// clang-format off
#define VELTO_MIPS_INSTRUCTIONS(X) \
    X(nop,      "nop",      0x00000000, 0xFFFFFFFF, "",      0) \
    X(sll,      "sll",      0x00000000, 0xFFE0003F, "d,t,<", MRd) \
    X(srl,      "srl",      0x00000002, 0xFFE0003F, "d,t,<", MRd) \
    X(sra,      "sra",      0x00000003, 0xFFE0003F, "d,t,<", MRd) \
    X(sllv,     "sllv",     0x00000004, 0xFC0007FF, "d,t,s", MRd) \
    X(srlv,     "srlv",     0x00000006, 0xFC0007FF, "d,t,s", MRd) \
    X(srav,     "srav",     0x00000007, 0xFC0007FF, "d,t,s", MRd) \
    X(jr,       "jr",       0x00000008, 0xFC1FFFFF, "s",     0) \
    X(jalr,     "jalr",     0x00000009, 0xFC1F07FF, "J",     MRd | Ln) \
    X(syscall,  "syscall",  0x0000000C, 0xFC00003F, "Y",     0) \
    X(break_,   "break",    0x0000000D, 0xFC00003F, "B",     0) \
    X(sync,     "sync",     0x0000000F, 0xFFFFFFFF, "",      0) \
    X(mfhi,     "mfhi",     0x00000010, 0xFFFF07FF, "d",     MRd) \
    X(mthi,     "mthi",     0x00000011, 0xFC1FFFFF, "s",     0) \
    X(mflo,     "mflo",     0x00000012, 0xFFFF07FF, "d",     MRd) \
    X(mtlo,     "mtlo",     0x00000013, 0xFC1FFFFF, "s",     0) \
    X(dsllv,    "dsllv",    0x00000014, 0xFC0007FF, "d,t,s", MRd) \
    X(dsrlv,    "dsrlv",    0x00000016, 0xFC0007FF, "d,t,s", MRd) \
    X(dsrav,    "dsrav",    0x00000017, 0xFC0007FF, "d,t,s", MRd) \
    X(mult,     "mult",     0x00000018, 0xFC00FFFF, "s,t",   0) \
    X(multu,    "multu",    0x00000019, 0xFC00FFFF, "s,t",   0) \
    X(div,      "div",      0x0000001A, 0xFC00FFFF, "z,s,t", 0) \
    X(divu,     "divu",     0x0000001B, 0xFC00FFFF, "z,s,t", 0) \
    X(dmult,    "dmult",    0x0000001C, 0xFC00FFFF, "s,t",   0) \
    X(dmultu,   "dmultu",   0x0000001D, 0xFC00FFFF, "s,t",   0) \
    X(ddiv,     "ddiv",     0x0000001E, 0xFC00FFFF, "z,s,t", 0) \
    X(ddivu,    "ddivu",    0x0000001F, 0xFC00FFFF, "z,s,t", 0) \
    X(add,      "add",      0x00000020, 0xFC0007FF, "d,s,t", MRd) \
    X(addu,     "addu",     0x00000021, 0xFC0007FF, "d,s,t", MRd) \
    X(sub,      "sub",      0x00000022, 0xFC0007FF, "d,s,t", MRd) \
    X(negu,     "negu",     0x00000023, 0xFFE007FF, "d,t",   MRd) \
    X(subu,     "subu",     0x00000023, 0xFC0007FF, "d,s,t", MRd) \
    X(and_,     "and",      0x00000024, 0xFC0007FF, "d,s,t", MRd) \
    X(or_,      "or",       0x00000025, 0xFC0007FF, "d,s,t", MRd) \
    X(xor_,     "xor",      0x00000026, 0xFC0007FF, "d,s,t", MRd) \
    X(nor,      "nor",      0x00000027, 0xFC0007FF, "d,s,t", MRd) \
    X(slt,      "slt",      0x0000002A, 0xFC0007FF, "d,s,t", MRd) \
    X(sltu,     "sltu",     0x0000002B, 0xFC0007FF, "d,s,t", MRd) \
    X(dadd,     "dadd",     0x0000002C, 0xFC0007FF, "d,s,t", MRd) \
    X(daddu,    "daddu",    0x0000002D, 0xFC0007FF, "d,s,t", MRd) \
    X(dsub,     "dsub",     0x0000002E, 0xFC0007FF, "d,s,t", MRd) \
    X(dsubu,    "dsubu",    0x0000002F, 0xFC0007FF, "d,s,t", MRd) \
    X(tge,      "tge",      0x00000030, 0xFC00003F, "s,t,q", 0) \
    X(tgeu,     "tgeu",     0x00000031, 0xFC00003F, "s,t,q", 0) \
    X(tlt,      "tlt",      0x00000032, 0xFC00003F, "s,t,q", 0) \
    X(tltu,     "tltu",     0x00000033, 0xFC00003F, "s,t,q", 0) \
    X(teq,      "teq",      0x00000034, 0xFC00003F, "s,t,q", 0) \
    X(tne,      "tne",      0x00000036, 0xFC00003F, "s,t,q", 0) \
    X(dsll,     "dsll",     0x00000038, 0xFFE0003F, "d,t,<", MRd) \
    X(dsrl,     "dsrl",     0x0000003A, 0xFFE0003F, "d,t,<", MRd) \
    X(dsra,     "dsra",     0x0000003B, 0xFFE0003F, "d,t,<", MRd) \
    X(dsll32,   "dsll32",   0x0000003C, 0xFFE0003F, "d,t,<", MRd) \
    X(dsrl32,   "dsrl32",   0x0000003E, 0xFFE0003F, "d,t,<", MRd) \
    X(dsra32,   "dsra32",   0x0000003F, 0xFFE0003F, "d,t,<", MRd) \
    X(bltz,     "bltz",     0x04000000, 0xFC1F0000, "s,p",   Br) \
    X(bgez,     "bgez",     0x04010000, 0xFC1F0000, "s,p",   Br) \
    X(bltzl,    "bltzl",    0x04020000, 0xFC1F0000, "s,p",   Br | Lk) \
    X(bgezl,    "bgezl",    0x04030000, 0xFC1F0000, "s,p",   Br | Lk) \
    X(tgei,     "tgei",     0x04080000, 0xFC1F0000, "s,i",   0) \
    X(tgeiu,    "tgeiu",    0x04090000, 0xFC1F0000, "s,i",   0) \
    X(tlti,     "tlti",     0x040A0000, 0xFC1F0000, "s,i",   0) \
    X(tltiu,    "tltiu",    0x040B0000, 0xFC1F0000, "s,i",   0) \
    X(teqi,     "teqi",     0x040C0000, 0xFC1F0000, "s,i",   0) \
    X(tnei,     "tnei",     0x040E0000, 0xFC1F0000, "s,i",   0) \
    X(bltzal,   "bltzal",   0x04100000, 0xFC1F0000, "s,p",   Br | Ln) \
    X(bgezal,   "bgezal",   0x04110000, 0xFC1F0000, "s,p",   Br | Ln) \
    X(bltzall,  "bltzall",  0x04120000, 0xFC1F0000, "s,p",   Br | Ln | Lk) \
    X(bgezall,  "bgezall",  0x04130000, 0xFC1F0000, "s,p",   Br | Ln | Lk) \
    X(j,        "j",        0x08000000, 0xFC000000, "a",     Jmp) \
    X(jal,      "jal",      0x0C000000, 0xFC000000, "a",     Jmp | Ln) \
    X(b,        "b",        0x10000000, 0xFFFF0000, "p",     Br) \
    X(beq,      "beq",      0x10000000, 0xFC000000, "s,t,p", Br) \
    X(bne,      "bne",      0x14000000, 0xFC000000, "s,t,p", Br) \
    X(blez,     "blez",     0x18000000, 0xFC1F0000, "s,p",   Br) \
    X(bgtz,     "bgtz",     0x1C000000, 0xFC1F0000, "s,p",   Br) \
    X(addi,     "addi",     0x20000000, 0xFC000000, "t,s,i", MRt) \
    X(addiu,    "addiu",    0x24000000, 0xFC000000, "t,s,i", MRt) \
    X(slti,     "slti",     0x28000000, 0xFC000000, "t,s,i", MRt) \
    X(sltiu,    "sltiu",    0x2C000000, 0xFC000000, "t,s,i", MRt) \
    X(andi,     "andi",     0x30000000, 0xFC000000, "t,s,u", MRt) \
    X(ori,      "ori",      0x34000000, 0xFC000000, "t,s,u", MRt) \
    X(xori,     "xori",     0x38000000, 0xFC000000, "t,s,u", MRt) \
    X(lui,      "lui",      0x3C000000, 0xFFE00000, "t,u",   MRt) \
    X(mfc0,     "mfc0",     0x40000000, 0xFFE007FF, "t,G",   MRt) \
    X(dmfc0,    "dmfc0",    0x40200000, 0xFFE007FF, "t,G",   MRt) \
    X(cfc0,     "cfc0",     0x40400000, 0xFFE007FF, "t,G",   MRt) \
    X(mtc0,     "mtc0",     0x40800000, 0xFFE007FF, "t,G",   0) \
    X(dmtc0,    "dmtc0",    0x40A00000, 0xFFE007FF, "t,G",   0) \
    X(ctc0,     "ctc0",     0x40C00000, 0xFFE007FF, "t,G",   0) \
    X(bc0f,     "bc0f",     0x41000000, 0xFFFF0000, "p",     Br) \
    X(bc0t,     "bc0t",     0x41010000, 0xFFFF0000, "p",     Br) \
    X(bc0fl,    "bc0fl",    0x41020000, 0xFFFF0000, "p",     Br | Lk) \
    X(bc0tl,    "bc0tl",    0x41030000, 0xFFFF0000, "p",     Br | Lk) \
    X(tlbr,     "tlbr",     0x42000001, 0xFFFFFFFF, "",      0) \
    X(tlbwi,    "tlbwi",    0x42000002, 0xFFFFFFFF, "",      0) \
    X(tlbwr,    "tlbwr",    0x42000006, 0xFFFFFFFF, "",      0) \
    X(tlbp,     "tlbp",     0x42000008, 0xFFFFFFFF, "",      0) \
    X(eret,     "eret",     0x42000018, 0xFFFFFFFF, "",      0) \
    X(wait,     "wait",     0x42000020, 0xFFFFFFFF, "",      0) \
    X(c0,       "c0",       0x42000000, 0xFE000000, "g",     0) \
    X(mfc1,     "mfc1",     0x44000000, 0xFFE007FF, "t,S",   MRt) \
    X(dmfc1,    "dmfc1",    0x44200000, 0xFFE007FF, "t,S",   MRt) \
    X(cfc1,     "cfc1",     0x44400000, 0xFFE007FF, "t,C",   MRt) \
    X(mtc1,     "mtc1",     0x44800000, 0xFFE007FF, "t,S",   0) \
    X(dmtc1,    "dmtc1",    0x44A00000, 0xFFE007FF, "t,S",   0) \
    X(ctc1,     "ctc1",     0x44C00000, 0xFFE007FF, "t,C",   0) \
    X(bc1f,     "bc1f",     0x45000000, 0xFFFF0000, "p",     Br) \
    X(bc1t,     "bc1t",     0x45010000, 0xFFFF0000, "p",     Br) \
    X(bc1fl,    "bc1fl",    0x45020000, 0xFFFF0000, "p",     Br | Lk) \
    X(bc1tl,    "bc1tl",    0x45030000, 0xFFFF0000, "p",     Br | Lk) \
    VELTO_MIPS_FPU_FORMAT(X, s, 0x46000000) \
    VELTO_MIPS_FPU_FORMAT(X, d, 0x46200000) \
    X(cvt_s_w,  "cvt.s.w",  0x46800020, 0xFFFF003F, "D,S",   0) \
    X(cvt_d_w,  "cvt.d.w",  0x46800021, 0xFFFF003F, "D,S",   0) \
    X(cvt_s_l,  "cvt.s.l",  0x46A00020, 0xFFFF003F, "D,S",   0) \
    X(cvt_d_l,  "cvt.d.l",  0x46A00021, 0xFFFF003F, "D,S",   0) \
    X(c1,       "c1",       0x46000000, 0xFE000000, "g",     0) \
    X(mfc2,     "mfc2",     0x48000000, 0xFFE007FF, "t,G",   MRt) \
    X(dmfc2,    "dmfc2",    0x48200000, 0xFFE007FF, "t,G",   MRt) \
    X(cfc2,     "cfc2",     0x48400000, 0xFFE007FF, "t,G",   MRt) \
    X(mtc2,     "mtc2",     0x48800000, 0xFFE007FF, "t,G",   0) \
    X(dmtc2,    "dmtc2",    0x48A00000, 0xFFE007FF, "t,G",   0) \
    X(ctc2,     "ctc2",     0x48C00000, 0xFFE007FF, "t,G",   0) \
    X(bc2f,     "bc2f",     0x49000000, 0xFFFF0000, "p",     Br) \
    X(bc2t,     "bc2t",     0x49010000, 0xFFFF0000, "p",     Br) \
    X(bc2fl,    "bc2fl",    0x49020000, 0xFFFF0000, "p",     Br | Lk) \
    X(bc2tl,    "bc2tl",    0x49030000, 0xFFFF0000, "p",     Br | Lk) \
    X(c2,       "c2",       0x4A000000, 0xFE000000, "g",     0) \
    X(beql,     "beql",     0x50000000, 0xFC000000, "s,t,p", Br | Lk) \
    X(bnel,     "bnel",     0x54000000, 0xFC000000, "s,t,p", Br | Lk) \
    X(blezl,    "blezl",    0x58000000, 0xFC1F0000, "s,p",   Br | Lk) \
    X(bgtzl,    "bgtzl",    0x5C000000, 0xFC1F0000, "s,p",   Br | Lk) \
    X(daddi,    "daddi",    0x60000000, 0xFC000000, "t,s,i", MRt) \
    X(daddiu,   "daddiu",   0x64000000, 0xFC000000, "t,s,i", MRt) \
    X(ldl,      "ldl",      0x68000000, 0xFC000000, "t,o",   MRt) \
    X(ldr,      "ldr",      0x6C000000, 0xFC000000, "t,o",   MRt) \
    X(jalx,     "jalx",     0x74000000, 0xFC000000, "A",     Jmp | Ln) \
    X(lb,       "lb",       0x80000000, 0xFC000000, "t,o",   MRt) \
    X(lh,       "lh",       0x84000000, 0xFC000000, "t,o",   MRt) \
    X(lwl,      "lwl",      0x88000000, 0xFC000000, "t,o",   MRt) \
    X(lw,       "lw",       0x8C000000, 0xFC000000, "t,o",   MRt) \
    X(lbu,      "lbu",      0x90000000, 0xFC000000, "t,o",   MRt) \
    X(lhu,      "lhu",      0x94000000, 0xFC000000, "t,o",   MRt) \
    X(lwr,      "lwr",      0x98000000, 0xFC000000, "t,o",   MRt) \
    X(lwu,      "lwu",      0x9C000000, 0xFC000000, "t,o",   MRt) \
    X(sb,       "sb",       0xA0000000, 0xFC000000, "t,o",   0) \
    X(sh,       "sh",       0xA4000000, 0xFC000000, "t,o",   0) \
    X(swl,      "swl",      0xA8000000, 0xFC000000, "t,o",   0) \
    X(sw,       "sw",       0xAC000000, 0xFC000000, "t,o",   0) \
    X(sdl,      "sdl",      0xB0000000, 0xFC000000, "t,o",   0) \
    X(sdr,      "sdr",      0xB4000000, 0xFC000000, "t,o",   0) \
    X(swr,      "swr",      0xB8000000, 0xFC000000, "t,o",   0) \
    X(cache,    "cache",    0xBC000000, 0xFC000000, "k,o",   0) \
    X(ll,       "ll",       0xC0000000, 0xFC000000, "t,o",   MRt) \
    X(lwc1,     "lwc1",     0xC4000000, 0xFC000000, "T,o",   0) \
    X(lwc2,     "lwc2",     0xC8000000, 0xFC000000, "E,o",   0) \
    X(lld,      "lld",      0xD0000000, 0xFC000000, "t,o",   MRt) \
    X(ldc1,     "ldc1",     0xD4000000, 0xFC000000, "T,o",   0) \
    X(ldc2,     "ldc2",     0xD8000000, 0xFC000000, "E,o",   0) \
    X(ld,       "ld",       0xDC000000, 0xFC000000, "t,o",   MRt) \
    X(sc,       "sc",       0xE0000000, 0xFC000000, "t,o",   MRt) \
    X(swc1,     "swc1",     0xE4000000, 0xFC000000, "T,o",   0) \
    X(swc2,     "swc2",     0xE8000000, 0xFC000000, "E,o",   0) \
    X(scd,      "scd",      0xF0000000, 0xFC000000, "t,o",   MRt) \
    X(sdc1,     "sdc1",     0xF4000000, 0xFC000000, "T,o",   0) \
    X(sdc2,     "sdc2",     0xF8000000, 0xFC000000, "E,o",   0) \
    X(sd,       "sd",       0xFC000000, 0xFC000000, "t,o",   0)

// The arithmetic, conversion and compare rows of one FPU format (s or d); base is the fmt field.
#define VELTO_MIPS_FPU_FORMAT(X, f, base) \
    X(add_##f,     "add." #f,     base | 0x00, 0xFFE0003F, "D,S,T", 0) \
    X(sub_##f,     "sub." #f,     base | 0x01, 0xFFE0003F, "D,S,T", 0) \
    X(mul_##f,     "mul." #f,     base | 0x02, 0xFFE0003F, "D,S,T", 0) \
    X(div_##f,     "div." #f,     base | 0x03, 0xFFE0003F, "D,S,T", 0) \
    X(sqrt_##f,    "sqrt." #f,    base | 0x04, 0xFFFF003F, "D,S",   0) \
    X(abs_##f,     "abs." #f,     base | 0x05, 0xFFFF003F, "D,S",   0) \
    X(mov_##f,     "mov." #f,     base | 0x06, 0xFFFF003F, "D,S",   0) \
    X(neg_##f,     "neg." #f,     base | 0x07, 0xFFFF003F, "D,S",   0) \
    X(round_l_##f, "round.l." #f, base | 0x08, 0xFFFF003F, "D,S",   0) \
    X(trunc_l_##f, "trunc.l." #f, base | 0x09, 0xFFFF003F, "D,S",   0) \
    X(ceil_l_##f,  "ceil.l." #f,  base | 0x0A, 0xFFFF003F, "D,S",   0) \
    X(floor_l_##f, "floor.l." #f, base | 0x0B, 0xFFFF003F, "D,S",   0) \
    X(round_w_##f, "round.w." #f, base | 0x0C, 0xFFFF003F, "D,S",   0) \
    X(trunc_w_##f, "trunc.w." #f, base | 0x0D, 0xFFFF003F, "D,S",   0) \
    X(ceil_w_##f,  "ceil.w." #f,  base | 0x0E, 0xFFFF003F, "D,S",   0) \
    X(floor_w_##f, "floor.w." #f, base | 0x0F, 0xFFFF003F, "D,S",   0) \
    VELTO_MIPS_FPU_CVT_##f(X) \
    X(c_f_##f,     "c.f." #f,     base | 0x30, 0xFFE007FF, "S,T",   0) \
    X(c_un_##f,    "c.un." #f,    base | 0x31, 0xFFE007FF, "S,T",   0) \
    X(c_eq_##f,    "c.eq." #f,    base | 0x32, 0xFFE007FF, "S,T",   0) \
    X(c_ueq_##f,   "c.ueq." #f,   base | 0x33, 0xFFE007FF, "S,T",   0) \
    X(c_olt_##f,   "c.olt." #f,   base | 0x34, 0xFFE007FF, "S,T",   0) \
    X(c_ult_##f,   "c.ult." #f,   base | 0x35, 0xFFE007FF, "S,T",   0) \
    X(c_ole_##f,   "c.ole." #f,   base | 0x36, 0xFFE007FF, "S,T",   0) \
    X(c_ule_##f,   "c.ule." #f,   base | 0x37, 0xFFE007FF, "S,T",   0) \
    X(c_sf_##f,    VELTO_MIPS_SF_NAME_##f,  base | 0x38, 0xFFE007FF, "S,T", 0) \
    X(c_ngle_##f,  "c.ngle." #f,  base | 0x39, 0xFFE007FF, "S,T",   0) \
    X(c_seq_##f,   VELTO_MIPS_SEQ_NAME_##f, base | 0x3A, 0xFFE007FF, "S,T", 0) \
    X(c_ngl_##f,   "c.ngl." #f,   base | 0x3B, 0xFFE007FF, "S,T",   0) \
    X(c_lt_##f,    "c.lt." #f,    base | 0x3C, 0xFFE007FF, "S,T",   0) \
    X(c_nge_##f,   "c.nge." #f,   base | 0x3D, 0xFFE007FF, "S,T",   0) \
    X(c_le_##f,    "c.le." #f,    base | 0x3E, 0xFFE007FF, "S,T",   0) \
    X(c_ngt_##f,   "c.ngt." #f,   base | 0x3F, 0xFFE007FF, "S,T",   0)

// Conversions from single. VELTO_MIPS_FPU_FORMAT pastes its format letter onto the name to pick
// this list, because the valid targets differ per format: single has no row for funct 0x20, a
// conversion to itself. The mask leaves only fs (bits 15-11) and fd (bits 10-6) free and requires
// ft to be zero. For example cvt.d.s $f4, $f2 is 0x46001121, and masking gives 0x46000021, the
// first row. With ft = 1 the masked word is 0x46010021, which fits no row here but still fits the
// broader c1 row placed later in the table.
#define VELTO_MIPS_FPU_CVT_s(X) \
    X(cvt_d_s,  "cvt.d.s",  0x46000021, 0xFFFF003F, "D,S", 0) \
    X(cvt_w_s,  "cvt.w.s",  0x46000024, 0xFFFF003F, "D,S", 0) \
    X(cvt_l_s,  "cvt.l.s",  0x46000025, 0xFFFF003F, "D,S", 0)
// Conversions from double; funct 0x21, double to itself, has no row. The base is not passed in, so
// each match spells out the 0x46200000 that the main table gives for d, and the two must stay
// equal. For example cvt.w.d $f6, $f8 is 0x462041A4, which masks to 0x46200024. Flags stay 0
// because the result goes to an FPR, while MRd and MRt mark writes to a GPR. The last row has no
// trailing backslash, since the line that invokes the macro supplies its own; a row added after it
// needs one on the line before.
#define VELTO_MIPS_FPU_CVT_d(X) \
    X(cvt_s_d,  "cvt.s.d",  0x46200020, 0xFFFF003F, "D,S", 0) \
    X(cvt_w_d,  "cvt.w.d",  0x46200024, 0xFFFF003F, "D,S", 0) \
    X(cvt_l_d,  "cvt.l.d",  0x46200025, 0xFFFF003F, "D,S", 0)
// The double-precision signalling forms carry the names the disassembler gives them.
#define VELTO_MIPS_SF_NAME_s "c.sf.s"
// Chosen by pasting the format letter, since the usual "c.sf." #f would give "c.sf.d". Only the
// mnemonic text differs: the id is still c_sf_d and the match is still 0x46200000 | 0x38 =
// 0x46200038, so code that looks for this compare must use the id and not expect the id and the
// printed name to agree.
#define VELTO_MIPS_SF_NAME_d "c.df.d"
// Same text that "c.seq." #f would give, but the shared row pastes the format letter onto the
// macro name, so a definition has to exist for s as well as for d.
#define VELTO_MIPS_SEQ_NAME_s "c.seq.s"
// Goes with id c_seq_d and match 0x4620003A. For example the word 0x4624103A, comparing $f2 with
// $f4, masks with 0xFFE007FF to 0x4620003A and is listed as c.deq.d. That mask drops only ft and
// fs, so a word with a nonzero bit in 10-6 does not match the compare row.
#define VELTO_MIPS_SEQ_NAME_d "c.deq.d"
// clang-format on
