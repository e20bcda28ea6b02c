/* 64-bit kernels: doubleword arithmetic, shifts, multiply and divide, doubleword memory access and
   the 64-bit floating-point register mode. On the console side the FR bit is switched on through the
   status register; under the n32 Linux reference the mode is already 64-bit. Results in v0 and v1. */
    .set noreorder
    .set noat
#if _MIPS_SIM == _ABIO32
    .set gp=64              /* real doubleword instructions, not the 32-bit ABI's macro pairs */
#endif
    .text

    .globl d_arith
    .ent d_arith
d_arith:
    daddu $8, $4, $5
    dsubu $9, $4, $5
    dsll $10, $4, 7
    dsrl $11, $5, 3
    dsra $12, $4, 5
    dsll32 $13, $5, 4
    dsrl32 $14, $4, 1
    dsra32 $15, $4, 0
    dsllv $24, $4, $5
    dsrav $25, $5, $4
    xor $2, $8, $10
    xor $2, $2, $12
    xor $2, $2, $14
    xor $2, $2, $24
    daddiu $2, $2, -1234
    xor $3, $9, $11
    xor $3, $3, $13
    xor $3, $3, $15
    jr $31
    xor $3, $3, $25
    .end d_arith

    .globl d_mult
    .ent d_mult
d_mult:
    dmult $4, $5
    mflo $2
    mfhi $3
    dmultu $4, $5
    mflo $8
    mfhi $9
    xor $2, $2, $9
    jr $31
    xor $3, $3, $8
    .end d_mult

    .globl d_div
    .ent d_div
d_div:
    ddiv $0, $4, $5
    mflo $2
    mfhi $3
    jr $31
    nop
    .end d_div

    .globl d_divu
    .ent d_divu
d_divu:
    ddivu $0, $4, $5
    mflo $2
    mfhi $3
    jr $31
    nop
    .end d_divu

/* sd/ld, and the unaligned doubleword pair at kbuf + 64 + a */
    .globl d_mem
    .ent d_mem
d_mem:
    lui $8, %hi(kbuf)
    addiu $8, $8, %lo(kbuf)
    sd $5, 0($8)
    dsll32 $9, $5, 0
    daddu $9, $9, $5
    sd $9, 8($8)
    andi $4, $4, 7
    daddu $10, $8, $4
    sdl $9, 64($10)
    sdr $9, 71($10)
    ldl $2, 1($8)
    ldr $2, 8($8)
    ld $3, 8($8)
    ldl $11, 64($10)
    ldr $11, 71($10)
    jr $31
    xor $3, $3, $11
    .end d_mem

/* odd single registers in the 64-bit FPU mode, doubleword moves and 64-bit integer conversions */
#if _MIPS_SIM == _ABIO32
    .set fp=64              /* the function switches the FPU to its 64-bit register mode itself */
    .set oddspreg
#endif
    .globl d_fpu64
    .ent d_fpu64
d_fpu64:
#ifdef VELTO_CONSOLE
    mfc0 $12, $12
    lui $13, 0x0400
    or $13, $12, $13
    mtc0 $13, $12
#endif
    mtc1 $4, $f1
    mtc1 $5, $f3
    cvt.s.w $f1, $f1
    cvt.s.w $f3, $f3
    add.s $f5, $f1, $f3
    mul.s $f7, $f1, $f3
    trunc.w.s $f9, $f5
    mfc1 $2, $f9
    trunc.w.s $f9, $f7
    mfc1 $8, $f9
    dsll32 $8, $8, 0
    daddu $2, $2, $8
    dmtc1 $4, $f10
    cvt.d.l $f10, $f10
    dmtc1 $5, $f12
    cvt.d.l $f12, $f12
    div.d $f14, $f10, $f12
    cvt.l.d $f16, $f14
    dmfc1 $3, $f16
#ifdef VELTO_CONSOLE
    mtc0 $12, $12
#endif
    jr $31
    nop
    .end d_fpu64
