/* The object-distance pass of the game-layer scene, with the real routines' stack frames: the pass at
 * 0x800D3104 keeps a frame of 0xC0 bytes and calls the step at 0x800D2F44, whose frame of 0x58 bytes is
 * where it calls the distance routine at 0x800E42C0. The detail choices too: a model's at 0x800DD214
 * asks the distance routine at 0x800EEB40 from a frame of 0x18 bytes, the player's at 0x80094070 asks
 * 0x800EEAD4 from one of 0x40. The program's hooks recognise their inner calls by these frames. Each
 * leaves the distance routine's f0 as its own answer.
 *
 * The actor routines keep the real ones' frame of 0x18 bytes too: the target test at 0x8010038C asks the
 * range test at 0x800EFFB4 whether the actor (a0) lies within the range it keeps at +0x10 of the target
 * position (a1), handing it the actor's position (+4); the retention test at 0x80100230 asks the squared
 * distance routine at 0x800EEB40 for the distance from the player's position (a1) to the actor's. */
    .set noreorder
    .set nomacro

/* The frame of FRAME bytes a routine keeps, opened at its start and closed at its return. */
    .macro frame_open name, frame
    .globl \name
    .type \name, @function
\name:
    addiu $sp, $sp, -\frame
    sw $ra, 0x14($sp)
    .endm

    .macro frame_close name, frame
    lw $ra, 0x14($sp)
    jr $ra
    addiu $sp, $sp, \frame
    .size \name, . - \name
    .endm

/* A routine that keeps a frame of FRAME bytes around one call of CALLEE. */
    .macro framed_call name, frame, callee
    frame_open \name, \frame
    jal \callee
    nop
    frame_close \name, \frame
    .endm

    .section .fixed.800D3104, "ax", @progbits
    framed_call layer_distance_pass, 0xC0, layer_distance_step

    .section .fixed.800D2F44, "ax", @progbits
    framed_call layer_distance_step, 0x58, layer_distance_result

    .section .fixed.800DD214, "ax", @progbits
    framed_call layer_model_detail, 0x18, layer_model_distance

    .section .fixed.80094070, "ax", @progbits
    framed_call layer_player_detail, 0x40, layer_player_distance

    .section .fixed.8010038C, "ax", @progbits
    frame_open layer_actor_target, 0x18
    move $a2, $a1
    lw $a1, 0x10($a0)
    jal layer_actor_in_range
    addiu $a0, $a0, 4
    frame_close layer_actor_target, 0x18

    .section .fixed.80100230, "ax", @progbits
    frame_open layer_actor_retention, 0x18
    addiu $t0, $a0, 4
    move $a0, $a1
    jal layer_model_distance
    move $a1, $t0
    frame_close layer_actor_retention, 0x18
