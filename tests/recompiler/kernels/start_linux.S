/* Process entry of the reference runner and the kernel call stub, for o32 and n32. */
    .set noreorder
    .text
    .globl __start
    .ent __start
__start:
#if _MIPS_SIM == _ABIO32
    lw $4, 0($sp)
    addiu $5, $sp, 4
    addiu $sp, $sp, -32
    jal main
    nop
    move $4, $2
    li $2, 4001
    syscall
#else
    /* n32 keeps argc and the argv pointers as 32-bit words */
    lw $4, 0($sp)
    addiu $5, $sp, 4
    addiu $sp, $sp, -32
    jal main
    nop
    move $4, $2
    li $2, 6058
    syscall
#endif
    .end __start

    .globl call_kernel
    .ent call_kernel
call_kernel:
#if _MIPS_SIM == _ABIO32
    addiu $sp, $sp, -32
    sw $31, 28($sp)
    sw $16, 24($sp)
    move $16, $6
    move $25, $4
    lw $4, 0($5)
    lw $6, 8($5)
    lw $7, 12($5)
    jalr $25
    lw $5, 4($5)
    sw $2, 0($16)
    sw $3, 4($16)
    lw $31, 28($sp)
    lw $16, 24($sp)
    jr $31
    addiu $sp, $sp, 32
#else
    addiu $sp, $sp, -32
    sd $31, 24($sp)
    sd $16, 16($sp)
    move $16, $6
    move $25, $4
    ld $4, 0($5)
    ld $6, 16($5)
    ld $7, 24($5)
    jalr $25
    ld $5, 8($5)
    sd $2, 0($16)
    sd $3, 8($16)
    ld $31, 24($sp)
    ld $16, 16($sp)
    jr $31
    addiu $sp, $sp, 32
#endif
    .end call_kernel
