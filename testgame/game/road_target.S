/* The target update of the road's eggs (road_eggs.c): the game's routine keeps a frame of 88 bytes around
 * its call of 0x80100368 with its own a0, and the program's trace knows the call by that frame. */
    .set noreorder
    .set nomacro

    .section .fixed.800FF62C, "ax", @progbits
    .globl road_target_update
    .type road_target_update, @function
road_target_update:
    addiu $sp, $sp, -88
    sw $ra, 0x14($sp)
    jal two_descriptor
    nop
    lw $ra, 0x14($sp)
    jr $ra
    addiu $sp, $sp, 88
    .size road_target_update, . - road_target_update
