/* The object-distance pass of the game-layer scene, with the real routines' stack frames: the pass at
 * 0x800D3104 keeps a frame of 0xC0 bytes and calls the step at 0x800D2F44, whose frame of 0x58 bytes is
 * where it calls the distance routine at 0x800E42C0. The detail choices too: a model's at 0x800DD214
 * asks the distance routine at 0x800EEB40 from a frame of 0x18 bytes, the player's at 0x80094070 asks
 * 0x800EEAD4 from one of 0x40. The program's hooks recognise their inner calls by these frames. Each
 * leaves the distance routine's f0 as its own answer. */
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

    .section .fixed.800DD214, "ax", @progbits
    framed_call layer_model_detail, 0x18, layer_model_distance

    .section .fixed.80094070, "ax", @progbits
    framed_call layer_player_detail, 0x40, layer_player_distance
