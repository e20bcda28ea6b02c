# Boot entry: the runtime copies the first megabyte of the image here and calls this code once.
# It gives the boot code a stack of its own, clears the zero-initialised data and runs game_boot,
# whose return hands control back to the runtime while the game's threads run.
    .set noreorder
    .section .text.boot, "ax", @progbits
    .globl _start
    .type _start, @function
    .ent _start
_start:
    la $t0, __bss_start
    la $t1, __bss_end
1:  beq $t0, $t1, 2f
    nop
    sw $zero, 0($t0)
    b 1b
    addiu $t0, $t0, 4
2:  la $sp, boot_stack_top
    j game_boot
    nop
    .end _start
    .size _start, .-_start

    .section .bss.boot_stack, "aw", @nobits
    .align 4
boot_stack:
    .space 0x1000
    .globl boot_stack_top
boot_stack_top:
