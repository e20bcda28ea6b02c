/* Hand-written kernels for what compiled C does not reach: division edges, the hi/lo pair,
   unaligned partial loads and stores, FPU rounding modes and conversions, compares with branches on
   the condition flag, likely branches, branch-and-link, and delay slots that overwrite the register
   a jump reads. Each returns its results in v0 and v1. */
    .set noreorder
    .set noat
    .text

/* div a,b: v0 = lo, v1 = hi */
    .globl a_div
    .ent a_div
a_div:
    div $0, $4, $5
    mflo $2
    mfhi $3
    jr $31
    nop
    .end a_div

    .globl a_divu
    .ent a_divu
a_divu:
    divu $0, $4, $5
    mflo $2
    jr $31
    mfhi $3
    .end a_divu

    .globl a_mult
    .ent a_mult
a_mult:
    mult $4, $5
    mflo $2
    mfhi $3
    jr $31
    nop
    .end a_mult

    .globl a_multu
    .ent a_multu
a_multu:
    multu $4, $5
    mflo $2
    mfhi $3
    jr $31
    nop
    .end a_multu

/* lwl/lwr from the table at offset a (0..7) into registers preset to b: v0 = lwl, v1 = lwr */
    .globl a_lwl_lwr
    .ent a_lwl_lwr
a_lwl_lwr:
    lui $8, %hi(unaligned_table)
    addiu $8, $8, %lo(unaligned_table)
    addu $8, $8, $4
    move $2, $5
    move $3, $5
    lwl $2, 0($8)
    lwr $3, 0($8)
    jr $31
    nop
    .end a_lwl_lwr

/* both halves of an unaligned word load, as compilers pair them */
    .globl a_ulw
    .ent a_ulw
a_ulw:
    lui $8, %hi(unaligned_table)
    addiu $8, $8, %lo(unaligned_table)
    addu $8, $8, $4
    lwl $2, 0($8)
    lwr $2, 3($8)
    lwl $3, 1($8)
    jr $31
    lwr $3, 4($8)
    .end a_ulw

/* swl and swr of b at kbuf + 16 + a (and + 32 + a): the dump shows the merged bytes */
    .globl a_swl_swr
    .ent a_swl_swr
a_swl_swr:
    lui $8, %hi(kbuf)
    addiu $8, $8, %lo(kbuf)
    li $9, -1
    sw $9, 16($8)
    sw $9, 20($8)
    sw $9, 32($8)
    sw $9, 36($8)
    addu $10, $8, $4
    swl $5, 16($10)
    swr $5, 32($10)
    lw $2, 16($8)
    jr $31
    lw $3, 32($8)
    .end a_swl_swr

/* cvt.w.s of a / 4 in rounding mode b; v0 = result, v1 = the mode read back */
    .globl a_round_mode
    .ent a_round_mode
a_round_mode:
    cfc1 $9, $31
    andi $5, $5, 3
    ctc1 $5, $31
    mtc1 $4, $f0
    cvt.s.w $f0, $f0
    lui $8, 0x3E80          /* 0.25f */
    mtc1 $8, $f2
    mul.s $f0, $f0, $f2
    cvt.w.s $f4, $f0
    mfc1 $2, $f4
    cfc1 $3, $31
    andi $3, $3, 3
    ctc1 $9, $31
    jr $31
    nop
    .end a_round_mode

/* round/trunc/ceil/floor .w.s and .w.d of a / 4: four bytes each in v0 (single) and v1 (double) */
    .globl a_round_fixed
    .ent a_round_fixed
a_round_fixed:
    mtc1 $4, $f0
    cvt.s.w $f0, $f0
    lui $8, 0x3E80
    mtc1 $8, $f2
    mul.s $f0, $f0, $f2
    round.w.s $f4, $f0
    mfc1 $9, $f4
    trunc.w.s $f4, $f0
    mfc1 $10, $f4
    ceil.w.s $f4, $f0
    mfc1 $11, $f4
    floor.w.s $f4, $f0
    mfc1 $12, $f4
    andi $9, $9, 0xff
    andi $10, $10, 0xff
    andi $11, $11, 0xff
    andi $12, $12, 0xff
    sll $2, $9, 24
    sll $10, $10, 16
    or $2, $2, $10
    sll $11, $11, 8
    or $2, $2, $11
    or $2, $2, $12
    cvt.d.s $f6, $f0
    round.w.d $f4, $f6
    mfc1 $9, $f4
    trunc.w.d $f4, $f6
    mfc1 $10, $f4
    ceil.w.d $f4, $f6
    mfc1 $11, $f4
    floor.w.d $f4, $f6
    mfc1 $12, $f4
    andi $9, $9, 0xff
    andi $10, $10, 0xff
    andi $11, $11, 0xff
    andi $12, $12, 0xff
    sll $3, $9, 24
    sll $10, $10, 16
    or $3, $3, $10
    sll $11, $11, 8
    or $3, $3, $11
    jr $31
    or $3, $3, $12
    .end a_round_fixed

/* compares of a and b as floats with branches on the flag: v0 = bits, v1 = likely-branch count */
    .globl a_fcond
    .ent a_fcond
a_fcond:
    mtc1 $4, $f0
    cvt.s.w $f0, $f0
    mtc1 $5, $f2
    cvt.s.w $f2, $f2
    li $2, 0
    li $3, 0
    c.eq.s $f0, $f2
    bc1f 1f
    nop
    ori $2, $2, 1
1:  c.lt.s $f0, $f2
    bc1t 2f
    nop
    ori $2, $2, 2
2:  c.le.s $f0, $f2
    bc1fl 3f
    addiu $3, $3, 1         /* runs only when the branch is taken */
    ori $2, $2, 4
3:  c.ult.s $f0, $f2
    bc1tl 4f
    addiu $3, $3, 16
    ori $2, $2, 8
4:  cvt.d.s $f4, $f0
    cvt.d.s $f6, $f2
    c.lt.d $f6, $f4
    bc1t 5f
    nop
    ori $2, $2, 16
5:  jr $31
    nop
    .end a_fcond

/* likely branches: the delay slot runs only when taken */
    .globl a_likely
    .ent a_likely
a_likely:
    li $2, 0
    li $3, 0
    li $8, 0
1:  addiu $8, $8, 1
    slt $9, $8, $4
    bnel $9, $0, 1b
    addiu $2, $2, 3         /* taken iterations only */
    beql $5, $0, 2f
    addiu $3, $3, 100
    addiu $3, $3, 1
2:  bgtzl $4, 3f
    addiu $3, $3, 1000
    addiu $3, $3, 7
3:  bltzl $4, 4f
    addiu $3, $3, 10000
4:  jr $31
    nop
    .end a_likely

/* bgezal/bltzal call a local routine; v0 counts the calls taken */
    .globl a_bal
    .ent a_bal
a_bal:
    addiu $sp, $sp, -24
    sw $31, 20($sp)
    li $2, 0
    move $3, $4
    bgezal $4, a_bal_target
    addiu $3, $3, 5         /* delay slot: runs on both paths */
    bltzal $4, a_bal_target
    addiu $3, $3, 50
    lw $31, 20($sp)
    jr $31
    addiu $sp, $sp, 24
    .end a_bal

    .globl a_bal_target
    .ent a_bal_target
a_bal_target:
    addiu $2, $2, 1
    jr $31
    sll $3, $3, 1
    .end a_bal_target

/* jalr whose delay slot overwrites the register holding the target: the old target is called */
    .globl a_jalr_delay
    .ent a_jalr_delay
a_jalr_delay:
    addiu $sp, $sp, -24
    sw $31, 20($sp)
    lui $25, %hi(a_callee_one)
    addiu $25, $25, %lo(a_callee_one)
    jalr $25
    addiu $25, $25, 8       /* would point at a_callee_two if read after the slot */
    lui $8, %hi(a_callee_one)
    addiu $8, $8, %lo(a_callee_one)
    subu $3, $25, $8        /* 8: the slot did run */
    lw $31, 20($sp)
    jr $31
    addiu $sp, $sp, 24
    .end a_jalr_delay

    .globl a_callee_one
    .ent a_callee_one
a_callee_one:
    jr $31
    addiu $2, $4, 1
    .end a_callee_one

    .globl a_callee_two
    .ent a_callee_two
a_callee_two:
    jr $31
    addiu $2, $4, 2
    .end a_callee_two

/* an indirect tail call whose delay slot overwrites the target register */
    .globl a_jr_delay
    .ent a_jr_delay
a_jr_delay:
    lui $25, %hi(a_callee_one)
    addiu $25, $25, %lo(a_callee_one)
    li $3, 77
    jr $25
    addiu $25, $25, 8
    .end a_jr_delay

    .data
    .align 3
unaligned_table:
    .byte 0x81, 0x72, 0x63, 0x54, 0x45, 0x36, 0x27, 0x18, 0xF9, 0xEA, 0xDB, 0xCC, 0xBD, 0xAE, 0x9F, 0x80
