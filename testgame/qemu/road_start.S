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
    mfc0 $8, $12
    lui $9, 0x2000
    or $8, $8, $9
    mtc0 $8, $12
    nop
    nop
    jal road_qemu_main
    nop
    move $4, $2
    li $25, 1
    .word 0x7000007F
1:  b 1b
    nop
    .size road_qemu_start, . - road_qemu_start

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
