/* The actor overlays of the two-player objects scene (testgame/overlays.h): an actor's spawn at offset 0
 * and its update at the offset where the real game's overlay at the same image offset has the update the
 * program runs once for the player nearer the actor. The update takes, as the game's actors do, the
 * targeted player from the game's cached player data (whose first word the scene's refresh routine sets
 * to the player index) and keeps it in the actor at +0x40; the spawn marks it as not yet updated. No word
 * of an overlay's own is used: its code runs wherever the loader put it. */
    .set noreorder
    .set nomacro

    .macro actor_overlay rom, update, size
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
    jr $ra
    sw $t1, 0x40($a0)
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
    actor_overlay 0215DD10, 0xE8, 0x100
