/* The actor overlay of the two-player objects scene (testgame/overlays.h, overlay 300): an actor's spawn
 * at offset 0 and its update at 0x64, where the real game's overlay at this image offset has the update
 * the program runs once for the player nearer the actor. The update takes, as the game's actors do, the
 * targeted player from the game's cached player data (whose first word the scene's refresh routine sets
 * to the player index), and keeps it in the actor at +0x40. No word of the overlay's own is used: its
 * code runs wherever the loader put it. */
    .set noreorder
    .set nomacro
    .section .overlay.01F9D080, "ax", @progbits

    .globl actor_overlay_spawn
    .type actor_overlay_spawn, @function
actor_overlay_spawn:
    ori $t0, $zero, 0xFFFF
    jr $ra
    sw $t0, 0x40($a0)
    .size actor_overlay_spawn, . - actor_overlay_spawn

    .org 0x64
    .globl actor_overlay_update
    .type actor_overlay_update, @function
actor_overlay_update:
    lui $t0, 0x8013
    lw $t1, 0x6F50($t0)
    jr $ra
    sw $t1, 0x40($a0)
    .size actor_overlay_update, . - actor_overlay_update

    .org 0x80
