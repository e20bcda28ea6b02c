/* The game's camera setter at 0x8010FDEC, with a stub that hands back the registers it leaves. (The
   process entry is the recompiler kernels' reference runner's.) */
    .set noreorder
    .text

/* (record, value): the byte at record+0x20 becomes 41 through t6, the word at record+0x3C the value,
   and f12 takes the value's bits. */
    .ent camera_set
camera_set:
    li $14, 41
    sb $14, 0x20($4)
    mtc1 $5, $f12
    jr $31
    sw $5, 0x3C($4)
    .end camera_set

/* call_camera_set(record, value, out): out[0] = t6, out[1] = f12 after the call. */
    .globl call_camera_set
    .ent call_camera_set
call_camera_set:
    addiu $sp, $sp, -32
    sw $31, 28($sp)
    sw $16, 24($sp)
    move $16, $6
    jal camera_set
    nop
    sw $14, 0($16)
    mfc1 $8, $f12
    sw $8, 4($16)
    lw $31, 28($sp)
    lw $16, 24($sp)
    jr $31
    addiu $sp, $sp, 32
    .end call_camera_set
