/* The road's entry on the system emulator's board: a stack below the parameters, the coprocessor 1
 * usable (the road's matrices are floats), the road's frames, and the emulator's exit with their status.
 * The board's monitor calls (the debug-breakpoint instruction with code 1, the call number in t9) write
 * the console memory to the emulator's standard output and end the run. */
    .set noreorder
    .set nomacro

    .text
    .globl road_qemu_start
    .type road_qemu_start, @function
road_qemu_start:
    lui $29, 0x807F
    /* Status: coprocessor 1 usable; the exception vectors in RAM, out of the error level (so that eret
       returns to the exception's own address). */
    mfc0 $8, $12
    lui $9, 0x2000
    or $8, $8, $9
    lui $9, 0x0040
    ori $9, $9, 0x0004
    nor $9, $9, $0
    and $8, $8, $9
    mtc0 $8, $12
    nop
    nop
    /* The general exception vector: the overlay stubs' system call. */
    lui $8, %hi(system_call_vector)
    addiu $8, $8, %lo(system_call_vector)
    lui $9, 0x8000
    ori $9, $9, 0x0180
    li $10, (system_call_vector_end - system_call_vector) / 4
2:  lw $11, 0($8)
    addiu $8, $8, 4
    sw $11, 0($9)
    addiu $10, $10, -1
    bne $10, $0, 2b
    addiu $9, $9, 4
    jal road_qemu_main
    nop
    move $4, $2
    li $25, 1
    .word 0x7000007F
1:  b 1b
    nop
    .size road_qemu_start, . - road_qemu_start

/* Copied to the exception vector: leaves through eret to overlay_call with the stub's address in k0
   (the overlay stubs' system call is the only exception the road raises). */
system_call_vector:
    mfc0 $26, $14
    lui $27, %hi(overlay_call)
    addiu $27, $27, %lo(overlay_call)
    mtc0 $27, $14
    nop
    nop
    eret
    nop
system_call_vector_end:

/* The dispatcher's entry, in the stub's place: the arguments as the caller left them, the return to the
   stub's caller in ra. */
overlay_call:
    lui $27, %hi(road_overlay_stub)
    j road_overlay_dispatch
    sw $26, %lo(road_overlay_stub)($27)

/* road_qemu_write(fd, buffer, length): the monitor's write call; answers what it wrote. */
    .globl road_qemu_write
    .type road_qemu_write, @function
road_qemu_write:
    li $25, 5
    .word 0x7000007F
    jr $31
    nop
    .size road_qemu_write, . - road_qemu_write

/* The button-enable functions the game's image has no code for, at their addresses: jumps to their
 * references (road_host.c), which lie beside the road's driver. */
    .section .harness.reference.80097978, "ax", @progbits
    j road_read_enable_bit
    nop
    .section .harness.reference.80097990, "ax", @progbits
    j road_write_enable_bit
    nop
    .section .harness.reference.800979D8, "ax", @progbits
    j road_enable_step
    nop
