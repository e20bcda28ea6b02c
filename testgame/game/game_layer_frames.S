/* The object-distance pass of the game-layer scene, with the real routines' stack frames: the pass at
 * 0x800D3104 keeps a frame of 0xC0 bytes and calls the step at 0x800D2F44, whose frame of 0x58 bytes is
 * where it calls the distance routine at 0x800E42C0. The program's hooks recognise their inner calls by
 * these frames. Each leaves the distance routine's f0 as its own answer. */
    .set noreorder
    .set nomacro

/* A routine that keeps a frame of FRAME bytes around one call of CALLEE. */
    .macro framed_call name, frame, callee
    .globl \name
    .type \name, @function
\name:
    addiu $sp, $sp, -\frame
    sw $ra, 0x14($sp)
    jal \callee
    nop
    lw $ra, 0x14($sp)
    jr $ra
    addiu $sp, $sp, \frame
    .size \name, . - \name
    .endm

    .section .fixed.800D3104, "ax", @progbits
    framed_call layer_distance_pass, 0xC0, layer_distance_step

    .section .fixed.800D2F44, "ax", @progbits
    framed_call layer_distance_step, 0x58, layer_distance_result
