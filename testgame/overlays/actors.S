/* The actor overlays of the two-player objects scene (testgame/overlays.h): an actor's spawn at offset 0
 * and its update at the offset where the real game's overlay at the same image offset has the update the
 * program runs once for the player nearer the actor. The update takes, as the game's actors do, the
 * targeted player from the game's cached player data (whose first word the scene's refresh routine sets
 * to the player index) and keeps it in the actor at +0x40; the spawn marks it as not yet updated. No word
 * of an overlay's own is used: its code runs wherever the loader put it. */
    .set noreorder
    .set nomacro

    .macro actor_overlay rom, update, size, calls=0
    .section .overlay.\rom, "ax", @progbits
    .globl actor_\rom\()_spawn
    .type actor_\rom\()_spawn, @function
actor_\rom\()_spawn:
    ori $t0, $zero, 0xFFFF
    jr $ra
    sw $t0, 0x40($a0)
    .size actor_\rom\()_spawn, . - actor_\rom\()_spawn

    .org \update
    .globl actor_\rom\()_update
    .type actor_\rom\()_update, @function
actor_\rom\()_update:
    lui $t0, 0x8013
    lw $t1, 0x6F50($t0)
    .if \calls
    sw $t1, 0x40($a0)
    /* The actor's own routine at +0x44, when it has one, runs inside its update with the actor. */
    lw $t9, 0x44($a0)
    beq $t9, $zero, 1f
    nop
    addiu $sp, $sp, -24
    sw $ra, 20($sp)
    jalr $t9
    nop
    lw $ra, 20($sp)
    addiu $sp, $sp, 24
1:
    jr $ra
    nop
    .else
    jr $ra
    sw $t1, 0x40($a0)
    .endif
    .size actor_\rom\()_update, . - actor_\rom\()_update

    .org \size
    .endm

    actor_overlay 01F9D080, 0x64, 0x80
    actor_overlay 01F9DE20, 0x0C, 0x20
    actor_overlay 01FBCDC0, 0x18, 0x30
    actor_overlay 020058F0, 0xA0, 0xC0
    actor_overlay 0200F1F0, 0x54, 0x70
    actor_overlay 0200F9B0, 0x5C, 0x70
    actor_overlay 02025560, 0x4C, 0x60
    actor_overlay 0215DD10, 0xE8, 0x120, 1

/* The state overlay (overlay 308): entries 0 and 1 step the two words its caller names in a0 (the words
 * at TG_STATE_OVERLAY_WORDS past the code the loader placed; its code runs at the overlay area, so it is
 * told where they are), the first by 1 and the second by 10, and answer the first; with a0 zero they only
 * answer 0. */
    .macro state_step
    beq $a0, $zero, 1f
    move $v0, $zero
    lw $t0, 0($a0)
    lw $t1, 4($a0)
    addiu $t0, $t0, 1
    addiu $t1, $t1, 10
    sw $t0, 0($a0)
    sw $t1, 4($a0)
    move $v0, $t0
1:
    jr $ra
    nop
    .endm

    .section .overlay.02160040, "ax", @progbits
    .globl actor_02160040_spawn
    .type actor_02160040_spawn, @function
actor_02160040_spawn:
    state_step
    .size actor_02160040_spawn, . - actor_02160040_spawn
    .org 0x68
    .globl actor_02160040_update
    .type actor_02160040_update, @function
actor_02160040_update:
    state_step
    .size actor_02160040_update, . - actor_02160040_update
    .org 0x1E0
